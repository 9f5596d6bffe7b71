// The JPEG options dialog: the quality of a JPEG to write, chosen with a preset, a slider or a
// number, the three kept in step.
#pragma once

#include <QDialog>
#include <functional>

class KvImage;

class QComboBox;
class QLineEdit;
class QSlider;

class CSaveJPEGFileDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSaveJPEGFileDlg(QWidget* parent = nullptr);

    // The quality chosen (75 when the dialog opens); read it after exec() accepted.
    int m_Quality = 75;

    QComboBox* Presets() const { return m_Presets; }
    QSlider* Slider() const { return m_Slider; }
    QLineEdit* Number() const { return m_Number; }

    // The preset shown for a quality: Low under 25, Medium under 50, High under 75, else
    // Maximum.
    static int PresetOf(int quality);

private:
    void OnPresetChanged(int index);
    void OnNumberEdited(const QString& text);
    void OnSliderMoved(int position);

    QComboBox* m_Presets;
    QSlider* m_Slider;
    QLineEdit* m_Number;
};

// The JPEG quality asked with the dialog (on the main frame): true with it, false on Cancel.
bool KvdeskAskJpegQuality(int& quality);

// Saves the image of an image or display-book window by the lower-cased extension of the path:
// ".im" and ".ima", ".bmp", ".jpeg" and ".jpg" (the quality asked first), ".tiff" and ".tif",
// ".png". True when the file was written; false, writing nothing, for another extension or a
// declined (or unasked) quality. ".raw" has a writer in name only: it is refused with a
// KvExcepIOError before anything is written. Writers' failures are thrown.
bool KvdeskWriteImage(const KvImage& image, const char* path,
                      const std::function<bool(int& quality)>& askQuality = KvdeskAskJpegQuality);

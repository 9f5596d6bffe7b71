// The JPEG options dialog: the quality of a JPEG to write, chosen with a preset, a slider or a
// number, the three kept in step.
#pragma once

#include <QDialog>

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

/*
 * Builds the JPEG quality dialog and the image writer that uses it. The constructor lays out a
 * preset list, a slider and a number field, and the three slots keep them showing the one quality
 * held in m_Quality. Each slot sets m_Quality and then updates the other two widgets, blocking the
 * slider's signals wherever it sets the slider so that OnSliderMoved does not run again.
 * KvdeskAskJpegQuality runs the dialog modally and hands back m_Quality. KvdeskWriteImage picks a
 * writer by extension and calls the quality callback only for JPEG.
 */
#include "desk/jpeg_dlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "desk/kvdesk.h"
#include "desk/strings.h"
#include "services/image/kvimage.h"
#include "services/image/kvimage_files.h"
#include "services/kernel/exception.h"

namespace {

// The quality of each preset index, in combo-box order; OnPresetChanged reads it only after
// checking that the index is 0 to 3.
constexpr int kPresetQuality[] = {25, 50, 75, 100};

QString Text(unsigned id) {
    return QString::fromUtf8(KvdeskString(id));
}

}  // namespace

CSaveJPEGFileDlg::CSaveJPEGFileDlg(QWidget* parent)
    : QDialog(parent),
      m_Presets(new QComboBox),
      m_Slider(new QSlider(Qt::Horizontal)),
      m_Number(new QLineEdit) {
    setWindowTitle(Text(IDS_JPEG_TITLE));
    // The four preset labels come from consecutive string ids starting at IDS_JPEG_LOW; index 2
    // matches the starting quality of 75, which is kPresetQuality[2].
    for (unsigned i = 0; i < 4; ++i) m_Presets->addItem(Text(IDS_JPEG_LOW + i));
    m_Presets->setCurrentIndex(2);
    m_Slider->setRange(0, 100);
    m_Slider->setValue(m_Quality);
    // Any whole number: the slider shows what it can of it.
    m_Number->setValidator(new QIntValidator(m_Number));
    m_Number->setText(QString::number(m_Quality));

    auto* group = new QGroupBox(Text(IDS_JPEG_GROUP));
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(Text(IDS_JPEG_QUALITY)), 0, 0);
    grid->addWidget(m_Presets, 0, 1);
    grid->addWidget(m_Number, 0, 2);
    grid->addWidget(new QLabel(Text(IDS_JPEG_SMALL_FILE)), 1, 0);
    grid->addWidget(m_Slider, 1, 1);
    grid->addWidget(new QLabel(Text(IDS_JPEG_BIG_FILE)), 1, 2);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(Text(IDS_ACCEPT), QDialogButtonBox::AcceptRole);
    buttons->addButton(Text(IDS_CANCEL), QDialogButtonBox::RejectRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // activated fires only on a user's choice, not on setCurrentIndex, so the index changes made
    // by the other slots do not loop back here; textEdited likewise does not fire on setText.
    connect(m_Presets, &QComboBox::activated, this, &CSaveJPEGFileDlg::OnPresetChanged);
    connect(m_Number, &QLineEdit::textEdited, this, &CSaveJPEGFileDlg::OnNumberEdited);
    // The user's moves of the slider (dragging, keys, clicks); the moves made here are quiet.
    connect(m_Slider, &QSlider::valueChanged, this, &CSaveJPEGFileDlg::OnSliderMoved);
}

int CSaveJPEGFileDlg::PresetOf(int quality) {
    // Example: 24 gives 0, 60 gives 2, 74 gives 2 and 75 gives 3; negative values give 0 and
    // values over 100 give 3.
    return quality < 25 ? 0 : quality < 50 ? 1 : quality < 75 ? 2 : 3;
}

void CSaveJPEGFileDlg::OnPresetChanged(int index) {
    if (index < 0 || index > 3) return;
    m_Quality = kPresetQuality[index];
    // Blocked while it is set, so valueChanged does not reach OnSliderMoved; the number text is
    // set directly, which emits no textEdited.
    const QSignalBlocker quiet(m_Slider);
    m_Slider->setValue(m_Quality);
    m_Number->setText(QString::number(m_Quality));
}

void CSaveJPEGFileDlg::OnNumberEdited(const QString& text) {
    bool ok = false;
    // Empty or partial text such as "-" fails to parse and leaves m_Quality as it was.
    const int quality = text.toInt(&ok);
    if (!ok) return;
    m_Quality = quality;
    {
        const QSignalBlocker quiet(m_Slider);
        // A number outside 0..100 is kept in m_Quality while the slider clamps it: 150 leaves the
        // slider at 100 and the preset at Maximum.
        m_Slider->setValue(quality);
    }
    m_Presets->setCurrentIndex(PresetOf(quality));
}

void CSaveJPEGFileDlg::OnSliderMoved(int position) {
    // The number field needs no blocker here, because setText does not emit textEdited and so does
    // not re-enter OnNumberEdited.
    m_Quality = position;
    m_Presets->setCurrentIndex(PresetOf(position));
    m_Number->setText(QString::number(position));
}

bool KvdeskAskJpegQuality(int& quality) {
    // The dialog's parent is the main frame when an application object exists, else it has none.
    CSaveJPEGFileDlg dialog(KvdeskApp() ? KvdeskApp()->GetMainFrame() : nullptr);
    if (dialog.exec() != QDialog::Accepted) return false;
    quality = dialog.m_Quality;
    return true;
}

bool KvdeskWriteImage(const KvImage& image, const char* path,
                      const std::function<bool(int& quality)>& askQuality) {
    const std::string extension = detail::ImageExtension(path);
    if (extension == ".im" || extension == ".ima") {
        image.WriteIm(path);
    } else if (extension == ".bmp") {
        image.WriteBMP(path);
    } else if (extension == ".raw") {
        // Its writer would stop at a verification box and then fail: refused before.
        throw KvExcepIOError("KvImage::WriteRaw: not implemented; %s not written", path);
    } else if (extension == ".jpeg" || extension == ".jpg") {
        int quality = 75;
        // With no callback, or when the callback returns false, nothing is written and false is
        // returned.
        if (!askQuality || !askQuality(quality)) return false;
        image.WriteJpeg(path, quality);
    } else if (extension == ".tiff" || extension == ".tif") {
        image.WriteTiff(path);
    } else if (extension == ".png") {
        image.WritePNG(path);
    } else {
        return false;
    }
    return true;
}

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

#include "desk/strings.h"

namespace {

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
    connect(m_Presets, &QComboBox::activated, this, &CSaveJPEGFileDlg::OnPresetChanged);
    connect(m_Number, &QLineEdit::textEdited, this, &CSaveJPEGFileDlg::OnNumberEdited);
    // The user's moves of the slider (dragging, keys, clicks); the moves made here are quiet.
    connect(m_Slider, &QSlider::valueChanged, this, &CSaveJPEGFileDlg::OnSliderMoved);
}

int CSaveJPEGFileDlg::PresetOf(int quality) {
    return quality < 25 ? 0 : quality < 50 ? 1 : quality < 75 ? 2 : 3;
}

void CSaveJPEGFileDlg::OnPresetChanged(int index) {
    if (index < 0 || index > 3) return;
    m_Quality = kPresetQuality[index];
    const QSignalBlocker quiet(m_Slider);
    m_Slider->setValue(m_Quality);
    m_Number->setText(QString::number(m_Quality));
}

void CSaveJPEGFileDlg::OnNumberEdited(const QString& text) {
    bool ok = false;
    const int quality = text.toInt(&ok);
    if (!ok) return;
    m_Quality = quality;
    {
        const QSignalBlocker quiet(m_Slider);
        m_Slider->setValue(quality);
    }
    m_Presets->setCurrentIndex(PresetOf(quality));
}

void CSaveJPEGFileDlg::OnSliderMoved(int position) {
    m_Quality = position;
    m_Presets->setCurrentIndex(PresetOf(position));
    m_Number->setText(QString::number(position));
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommSettingFormUnit.h"

#include "ui/UtilityUnit.h"
#include "bus/BusPort.h"
#include "bus/RS485CommUnit.h"
#include "bus/SerialPortList.h"
#include "data/AppConfig.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kpl27 {

TCommSettingForm::TCommSettingForm(QWidget *parent) : TBaseBoxForm(parent)
{
    setObjectName(QStringLiteral("CommSettingForm"));
    setWindowTitle(QStringLiteral("Com Setting"));
    const TAppConfig &cfg = AppConfig();

    Edit_ComPort = new QComboBox(this);
    Edit_ComPort->setObjectName(QStringLiteral("Edit_ComPort"));
    Edit_ComPort->setEditable(true);
    Edit_ComPort->setInsertPolicy(QComboBox::NoInsert);
    Edit_ComPort->setMinimumContentsLength(28);
    Edit_ComPort->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Edit_ComPort->lineEdit()->setPlaceholderText(QStringLiteral("COMn, a device, or tcp://HOST:PORT"));
    Edit_ComPort->setToolTip(QStringLiteral(
        "Choose the COM port or serial device of the RS485 adapter, or type its path, or the address of a serial "
        "device server: tcp://HOST:PORT for a raw TCP port, rfc2217://HOST:PORT for RFC 2217 (Telnet COM port control)."));
    if (cfg.HasComDevice)
        FConfiguredDevice = cfg.ComDevice;
    FillPortList(cfg.HasComDevice && !cfg.ComDevice.isEmpty() ? cfg.ComDevice : QString());
    if (!(cfg.HasComDevice && !cfg.ComDevice.isEmpty())) {
        if (ComPortListIndex(cfg.ComPortNum) >= 0)
            Edit_ComPort->setCurrentIndex(ComPortListIndex(cfg.ComPortNum));
        else  // a port beyond the list is shown as it is
            Edit_ComPort->setEditText(QStringLiteral("COM%1").arg(cfg.ComPortNum));
    }
    Btn_Refresh = new QPushButton(QStringLiteral("&Refresh"), this);
    Btn_Refresh->setObjectName(QStringLiteral("Btn_Refresh"));
    Btn_Refresh->setToolTip(QStringLiteral("Look for serial devices again (after plugging in an adapter)"));
    connect(Btn_Refresh, &QPushButton::clicked, this, [this] { Btn_RefreshClick(); });

    Edit_BaudRate = new QSpinBox(this);
    Edit_BaudRate->setObjectName(QStringLiteral("Edit_BaudRate"));
    Edit_BaudRate->setRange(1, 4000000);
    Edit_BaudRate->setValue(cfg.ComBaudRate);
    auto *baudLabel = new QLabel(QStringLiteral("Buad Rate"), this);
    baudLabel->setBuddy(Edit_BaudRate);

    Label_Path = new QLabel(this);
    Label_Path->setObjectName(QStringLiteral("Label_Path"));
    Label_Path->setForegroundRole(QPalette::PlaceholderText);
    Label_Path->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *form = new QFormLayout;
    auto *portLabel = new QLabel(QStringLiteral("Com &Port"), BKPanel);
    portLabel->setBuddy(Edit_ComPort);
    auto *portRow = new QHBoxLayout;
    portRow->addWidget(Edit_ComPort, 1);
    portRow->addWidget(Btn_Refresh);
    form->addRow(portLabel, portRow);
    form->addRow(QString(), Label_Path);
    form->addRow(baudLabel, Edit_BaudRate);
    baudLabel->hide();
    Edit_BaudRate->hide();

    auto *layout = new QVBoxLayout(BKPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(form);
    layout->addStretch(1);
    setMinimumSize(247, 114);
    connect(Edit_ComPort, &QComboBox::currentTextChanged, this, [this] { UpdatePath(); });
    UpdatePath();
    // Typing right after the dialog opens replaces the port shown; Return
    // takes it.
    Edit_ComPort->setFocus();
    Edit_ComPort->lineEdit()->selectAll();
}

void TCommSettingForm::FillPortList(const QString &keep)
{
    const QSignalBlocker block(Edit_ComPort);
    Edit_ComPort->clear();
    for (int n = 1; n <= 12; ++n)
        Edit_ComPort->addItem(QStringLiteral("COM%1").arg(n), n);
    for (const TFoundPort &port : FoundSerialPorts()) {
        const QVariant data = port.ComNumber > 0 ? QVariant(port.ComNumber) : QVariant(port.Name);
        int at = Edit_ComPort->findData(data);
        if (at < 0) {
            Edit_ComPort->addItem(port.Name, data);
            at = Edit_ComPort->count() - 1;
        }
        if (!port.Description.isEmpty())
            Edit_ComPort->setItemData(at, port.Description, Qt::ToolTipRole);
    }
    // The configured path stays choosable when it is not plugged in now, or
    // lies outside /dev (the simulator's link, a pseudo-terminal).
    if (!FConfiguredDevice.isEmpty() && Edit_ComPort->findData(FConfiguredDevice) < 0)
        Edit_ComPort->addItem(FConfiguredDevice, FConfiguredDevice);
    if (!keep.isEmpty()) {
        const int at = Edit_ComPort->findText(keep);
        if (at >= 0)
            Edit_ComPort->setCurrentIndex(at);
        else
            Edit_ComPort->setEditText(keep);
    }
}

void TCommSettingForm::Btn_RefreshClick()
{
    FillPortList(Edit_ComPort->currentText().trimmed());
    UpdatePath();
}

QVariant TCommSettingForm::Choice(QString *error) const
{
    const QString text = Edit_ComPort->currentText().trimmed();
    if (text.isEmpty())
        return {};
    const int at = Edit_ComPort->findText(text, Qt::MatchFixedString);  // "com3" is COM3
    if (at >= 0)
        return Edit_ComPort->itemData(at);
    // Typed: "COM3" is a port number, anything else a device path.
    static const QRegularExpression comN(QStringLiteral("^COM([1-9][0-9]{0,2})$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = comN.match(text);
    if (m.hasMatch())
        return m.captured(1).toInt();
    QString why;
    if (IsNetPortName(text)) {
        TNetPortName name;
        if (ParseNetPortName(text, name, &why))
            return name.ToString();
    } else if (IsSerialDevicePath(text)) {
        return text;  // a device path typed by hand
    } else {
        why = QStringLiteral("Choose a COM port or a serial device, or type a device server's address: "
                             "tcp://HOST:PORT or rfc2217://HOST:PORT");
    }
    if (error)
        *error = why;
    return {};
}

void TCommSettingForm::Btn_OKClick()
{
    QString error;
    if (!Choice(&error).isValid()) {
        ShowError(error);
        Edit_ComPort->setFocus();
        return;
    }
    accept();
}

void TCommSettingForm::UpdatePath()
{
    QString error;
    const QVariant data = Choice(&error);
    // Anything typed can be tried: OK says what is wrong with it.
    Btn_OK->setEnabled(!Edit_ComPort->currentText().trimmed().isEmpty());
    if (!data.isValid()) {
        Label_Path->setText(Edit_ComPort->currentText().trimmed().isEmpty() ? QString() : error);
        return;
    }
    if (data.typeId() == QMetaType::QString) {
        TNetPortName name;
        if (ParseNetPortName(data.toString(), name)) {
            Label_Path->setText(name.Rfc2217
                                    ? tr("Device server %1, port %2: RFC 2217, the line set to %3 baud 8N1")
                                          .arg(name.Host)
                                          .arg(name.Port)
                                          .arg(Edit_BaudRate->value())
                                    : tr("Device server %1, port %2: raw TCP (the line as the server is set up)")
                                          .arg(name.Host)
                                          .arg(name.Port));
            return;
        }
        const QFileInfo fi(data.toString());
        const QString target = fi.isSymLink() ? fi.symLinkTarget() : QString();
        Label_Path->setText(target.isEmpty() ? fi.filePath() : tr("%1 (%2)").arg(fi.filePath(), target));
        return;
    }
    TMy485Comm probe;
    probe.SetComPort(data.toInt());
    Label_Path->setText(probe.PortDeviceName());
}

void TCommSettingForm::StoreSettings(TAppConfig &config) const
{
    const QVariant data = Choice();
    if (data.typeId() == QMetaType::QString) {
        config.HasComDevice = true;
        config.ComDevice = data.toString();
    } else if (data.isValid()) {
        config.ComPortNum = data.toInt();
        config.HasComDevice = false;
        config.ComDevice.clear();
    }
    config.ComBaudRate = Edit_BaudRate->value();
}

}  // namespace kpl27

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The port settings dialog: which COM port (or, on Linux, which serial
// device) the RS485 adapter is on, or the address of a serial device
// server on the network (typed: tcp://HOST:PORT or rfc2217://HOST:PORT). A
// device path can be typed too; Refresh reads the devices of the machine
// again. The baud rate is not offered.

#include "ui/BaseBoxFormUnit.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace kpl27 {

struct TAppConfig;

class TCommSettingForm : public TBaseBoxForm {
    Q_OBJECT
public:
    explicit TCommSettingForm(QWidget *parent = nullptr);
    // Writes the choice into config (port number, and the device path or
    // network address when one was chosen or typed; COMn removes an
    // earlier path).
    void StoreSettings(TAppConfig &config) const;
    // What the list holds or the installer typed: a port number (int), a
    // device path or a network address (QString); invalid, with the reason
    // in error, when the text is none of these.
    QVariant Choice(QString *error = nullptr) const;
    // Reads the serial devices again; the entry shown stays chosen.
    void Btn_RefreshClick();

    QComboBox *Edit_ComPort = nullptr;
    QSpinBox *Edit_BaudRate = nullptr;
    QLabel *Label_Path = nullptr;
    QPushButton *Btn_Refresh = nullptr;

protected:
    void Btn_OKClick() override;

private:
    void UpdatePath();
    void FillPortList(const QString &keep);
    QString FConfiguredDevice;
};

}  // namespace kpl27

#pragma once
// The port settings dialog: which COM port (or, on Linux, which serial
// device) the RS485 adapter is on. A device path can be typed; Refresh reads
// the devices of the machine again. The baud rate is not offered.

#include "BaseBoxFormUnit.h"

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
    // Writes the choice into config (port number, and the device path when a
    // device was chosen or typed; COMn removes an earlier path).
    void StoreSettings(TAppConfig &config) const;
    // Reads the serial devices again; the entry shown stays chosen.
    void Btn_RefreshClick();
    // The serial devices of this machine: the stable by-id names first, then
    // ttyUSB*, then ttyACM*.
    static QStringList FoundSerialDevices();

    QComboBox *Edit_ComPort = nullptr;
    QSpinBox *Edit_BaudRate = nullptr;
    QLabel *Label_Path = nullptr;
    QPushButton *Btn_Refresh = nullptr;

protected:
    void Btn_OKClick() override;

private:
    void UpdatePath();
    void FillPortList(const QString &keep);
    // What is chosen or typed: a port number (int) or a device path (string);
    // invalid when the field is empty.
    QVariant Choice() const;
    QString FConfiguredDevice;
};

}  // namespace kpl27

#pragma once
// The port settings dialog: which COM port (or, on Linux, which serial
// device) the RS485 adapter is on. The baud rate is not offered.

#include "BaseBoxFormUnit.h"

class QComboBox;
class QLabel;
class QSpinBox;

namespace kpl27 {

struct TAppConfig;

class TCommSettingForm : public TBaseBoxForm {
    Q_OBJECT
public:
    explicit TCommSettingForm(QWidget *parent = nullptr);
    // Writes the choice into config (port number, and the device path when a
    // found device was chosen; COMn removes an earlier path).
    void StoreSettings(TAppConfig &config) const;
    // The serial devices of this machine: the stable by-id names first, then
    // ttyUSB*, then ttyACM*.
    static QStringList FoundSerialDevices();

    QComboBox *Edit_ComPort = nullptr;
    QSpinBox *Edit_BaudRate = nullptr;
    QLabel *Label_Path = nullptr;

private:
    void UpdatePath();
};

}  // namespace kpl27

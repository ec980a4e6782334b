// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The port settings dialog: which COM port (or, on Linux, which serial
// device) the RS485 adapter is on, or the address of a serial device
// server on the network (typed: tcp://HOST:PORT or rfc2217://HOST:PORT). A
// device path can be typed too; Refresh reads the devices of the machine
// again; Find Station sends the link probe on every free port and picks
// the one where the station answers. The baud rate is not offered.

#include "ui/BaseBoxFormUnit.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QComboBox;
class QLabel;
class QProgressBar;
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
    ~TCommSettingForm() override;
    // Reads the serial devices again; the entry shown stays chosen.
    void Btn_RefreshClick();
    // Starts the search for the station (the button then cancels it).
    void Btn_FindStationClick();
    bool Searching() const { return FSearch != nullptr; }
    // Called before a search: the program's own connection lets its port
    // go, so that the search can try that port too.
    void SetReleasePort(std::function<void()> release) { FReleasePort = std::move(release); }

    QComboBox *Edit_ComPort = nullptr;
    QSpinBox *Edit_BaudRate = nullptr;
    QLabel *Label_Path = nullptr;
    QPushButton *Btn_Refresh = nullptr;
    QPushButton *Btn_FindStation = nullptr;
    QProgressBar *ProgressBar = nullptr;
    // What the last search found, port by port.
    QLabel *Label_Found = nullptr;

    void done(int result) override;

protected:
    void Btn_OKClick() override;

private:
    struct TSearch;
    void UpdatePath();
    void FillPortList(const QString &keep);
    void SearchEnded();
    // Ends a search under way and waits for it (a moment: between probes).
    void StopSearch();
    QString FConfiguredDevice;
    std::function<void()> FReleasePort;
    std::shared_ptr<TSearch> FSearch;
};

}  // namespace kpl27

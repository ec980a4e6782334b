// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommSettingFormUnit.h"

#include "ui/UtilityUnit.h"
#include "bus/BusPort.h"
#include "bus/RS485CommUnit.h"
#include "bus/SerialPortList.h"
#include "data/AppConfig.h"
#include "operations/LineWords.h"
#include "operations/StationSearch.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kpl27 {

// A search under way: its worker thread, what it found, and the progress
// it reports (shown by the window thread).
struct TCommSettingForm::TSearch {
    // Joined by StopSearch or SearchEnded before the TSearch is released, so the raw pointer the
    // thread holds stays valid while it runs.
    std::thread Worker;
    // Set on the window thread and read on the worker through TSearchInteraction.
    std::atomic<bool> Cancel{false};
    std::vector<TPortProbe> Probes;
    TOpResult Result;
};

namespace {

// The search's side of the person: progress to the dialog's bar, Cancel
// from its button. Called on the worker thread.
class TSearchInteraction : public TInteraction {
public:
    // FCancel refers to the TSearch's flag, which outlives the worker for the reason given above.
    TSearchInteraction(QProgressBar *bar, const std::atomic<bool> &cancel) : FBar(bar), FCancel(cancel) {}
    void SetTip(const QString &) override {}
    void Progress(int position, int maximum, const QString &stepText) override
    {
        // Guards against the bar being destroyed before the queued call runs.
        QPointer<QProgressBar> bar(FBar);
        // Progress runs on the worker thread, so the widget update is queued to the bar's thread
        // rather than made directly.
        QMetaObject::invokeMethod(
            FBar,
            [bar, position, maximum, stepText] {
                if (!bar)
                    return;
                // Keeps the maximum at least 1. With no ports, a 0 to 0 range would make Qt show a
                // busy bar.
                bar->setMaximum(std::max(maximum, 1));
                bar->setValue(position);
                bar->setFormat(stepText);
            },
            Qt::QueuedConnection);
    }
    // Every question gets no for an answer.
    bool Ask(TQuestion, const QString &) override { return false; }  // the search asks nothing
    void ShowInfo(const QString &) override {}
    bool CancelRequested() const override { return FCancel.load(); }

private:
    QProgressBar *FBar;
    const std::atomic<bool> &FCancel;
};

}  // namespace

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
    // Remembered so that FillPortList keeps offering the configured device even when it is absent
    // now.
    if (cfg.HasComDevice)
        FConfiguredDevice = cfg.ComDevice;
    FillPortList(cfg.HasComDevice && !cfg.ComDevice.isEmpty() ? cfg.ComDevice : QString());
    // Without a stored device path, the stored COM number is selected. A number outside the list,
    // such as 20, is shown as "COM20", and Choice later reads it back as 20.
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
    Btn_FindStation = new QPushButton(QStringLiteral("&Find Station"), this);
    Btn_FindStation->setObjectName(QStringLiteral("Btn_FindStation"));
    Btn_FindStation->setToolTip(QStringLiteral("Send the link probe on every free serial port and choose the one where "
                                               "the station answers (a port another program holds is not opened)"));
    // Only the find click goes through RunGuarded.
    connect(Btn_FindStation, &QPushButton::clicked, this, [this] { RunGuarded([this] { Btn_FindStationClick(); }); });
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setTextVisible(true);
    ProgressBar->hide();
    Label_Found = new QLabel(this);
    Label_Found->setObjectName(QStringLiteral("Label_Found"));
    Label_Found->setWordWrap(true);
    Label_Found->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Label_Found->hide();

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
    auto *findRow = new QHBoxLayout;
    findRow->addWidget(Btn_FindStation);
    findRow->addWidget(ProgressBar, 1);
    findRow->addStretch(0);
    form->addRow(QString(), findRow);
    form->addRow(QString(), Label_Found);
    form->addRow(baudLabel, Edit_BaudRate);
    // Hidden, but its value is still the search's baud, is shown for an RFC 2217 address and is
    // stored.
    baudLabel->hide();
    Edit_BaudRate->hide();

    auto *layout = new QVBoxLayout(BKPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(form);
    layout->addStretch(1);
    setMinimumSize(247, 114);
    // The path line and the OK button follow every change of the text.
    connect(Edit_ComPort, &QComboBox::currentTextChanged, this, [this] { UpdatePath(); });
    UpdatePath();
    // Typing right after the dialog opens replaces the port shown; Return
    // takes it.
    Edit_ComPort->setFocus();
    Edit_ComPort->lineEdit()->selectAll();
}

// Cancels and joins a running search, so the worker never outlives the dialog.
TCommSettingForm::~TCommSettingForm() { StopSearch(); }

void TCommSettingForm::done(int result)
{
    // The worker ends before the dialog does (a moment: between probes).
    StopSearch();
    QDialog::done(result);
}

// Sets Cancel, waits for the worker and drops the search. A SearchEnded already queued by the
// worker then finds FSearch empty and returns.
void TCommSettingForm::StopSearch()
{
    if (!FSearch)
        return;
    FSearch->Cancel = true;
    if (FSearch->Worker.joinable())
        FSearch->Worker.join();
    FSearch.reset();
}

// A second click during a search only asks it to stop. The results arrive through SearchEnded.
void TCommSettingForm::Btn_FindStationClick()
{
    if (FSearch) {
        FSearch->Cancel = true;
        Btn_FindStation->setEnabled(false);  // until the search has ended
        return;
    }
    // Called before any port is opened, since FindStation opens the ports itself and expects this
    // program to hold none of them.
    if (FReleasePort)
        FReleasePort();
    // The list is taken here and copied into the worker, so the worker reads no widget.
    const std::vector<TFoundPort> ports = FoundSerialPorts();
    const int baud = Edit_BaudRate->value();
    FSearch = std::make_shared<TSearch>();
    Btn_FindStation->setText(QStringLiteral("&Cancel Search"));
    // OK, Refresh and the port box stay off until SearchEnded. The find button stays on, working
    // as Cancel.
    for (QWidget *w : {static_cast<QWidget *>(Btn_OK), static_cast<QWidget *>(Btn_Refresh),
                       static_cast<QWidget *>(Edit_ComPort)})
        w->setEnabled(false);
    Label_Found->hide();
    ProgressBar->setRange(0, std::max<int>(1, int(ports.size())));
    ProgressBar->setValue(0);
    ProgressBar->setFormat(QStringLiteral("Looking for serial ports"));
    ProgressBar->show();
    TSearch *search = FSearch.get();
    // ports and baud are copied in. this is used only for the bar and for the final queued call.
    search->Worker = std::thread([this, search, ports, baud] {
        TSearchInteraction ui(ProgressBar, search->Cancel);
        try {
            search->Result = FindStation(ui, ports, baud, search->Probes);
        } catch (const std::exception &e) {
            // An exception still leaves a Result, so SearchEnded always has a message to show.
            search->Result = TOpResult::Failure(TOpStatus::FileError, QString::fromLocal8Bit(e.what()));
        }
        // The dialog waits for this thread before it goes, so it is there.
        QMetaObject::invokeMethod(this, [this] { SearchEnded(); }, Qt::QueuedConnection);
    });
}

// Runs on the dialog's thread, queued by the worker as its last step.
void TCommSettingForm::SearchEnded()
{
    if (!FSearch)
        return;
    // The worker has nothing left to do after queuing this call, so the join returns at once.
    FSearch->Worker.join();
    // Emptying FSearch here lets the next click start a new search.
    const std::shared_ptr<TSearch> search = std::move(FSearch);
    Btn_FindStation->setText(QStringLiteral("&Find Station"));
    // Re-enables the find button, which a cancel click turned off. OK is set again by UpdatePath
    // below.
    for (QWidget *w : {static_cast<QWidget *>(Btn_FindStation), static_cast<QWidget *>(Btn_Refresh),
                       static_cast<QWidget *>(Edit_ComPort)})
        w->setEnabled(true);
    ProgressBar->hide();
    // The result's message first, then one line per port in the order of the search.
    QStringList lines{search->Result.Message};
    for (const TPortProbe &probe : search->Probes)
        lines << QStringLiteral("%1: %2").arg(probe.Port.Name, ProbeOutcomeWords(probe));
    if (search->Probes.empty())
        lines << QStringLiteral("Plug in the adapter, then search again.");
    Label_Found->setText(lines.join(QLatin1Char('\n')));
    Label_Found->show();
    // The dialog grows to show every port's line.
    layout()->activate();
    resize(size().expandedTo(sizeHint()));
    // When a station answered, the list is rebuilt with its port selected.
    if (const TPortProbe *found = StationPort(search->Probes)) {
        const QString name = PortChoiceName(found->Port);
        FillPortList(name);
    }
    UpdatePath();
    Edit_ComPort->setFocus();
}

// Rebuilds the list: COM1 to COM12 with their numbers as data, then the ports found. A found port
// whose data is already there gets no second item, only the tooltip. For example, a port with
// ComNumber 3 tips the existing COM3.
void TCommSettingForm::FillPortList(const QString &keep)
{
    // Stops the many text changes of the rebuild from reaching UpdatePath. The callers refresh the
    // path afterwards.
    const QSignalBlocker block(Edit_ComPort);
    Edit_ComPort->clear();
    for (int n = 1; n <= 12; ++n)
        Edit_ComPort->addItem(QStringLiteral("COM%1").arg(n), n);
    // The stable /dev/serial/by-id names first, then the devices.
    const std::vector<TFoundPort> ports = FoundSerialPorts();
    // Points into ports, which lives until the end of this function.
    QList<std::pair<QString, const TFoundPort *>> entries;
    for (const TFoundPort &port : ports)
        if (!port.StablePath.isEmpty())
            entries.append({port.StablePath, &port});
    for (const TFoundPort &port : ports)
        entries.append({port.Name, &port});
    for (const auto &[name, port] : entries) {
        // A port with a COM number is matched by that number, any other by its name. Its stable
        // and device names then both lead to the same item.
        const QVariant data = port->ComNumber > 0 ? QVariant(port->ComNumber) : QVariant(name);
        int at = Edit_ComPort->findData(data);
        if (at < 0) {
            Edit_ComPort->addItem(name, data);
            at = Edit_ComPort->count() - 1;
        }
        QStringList tip;
        if (!port->Description.isEmpty())
            tip << port->Description;
        if (port->Use != TPortUse::Free)
            tip << PortUseWords(*port);
        if (!tip.isEmpty())
            Edit_ComPort->setItemData(at, tip.join(QLatin1Char('\n')), Qt::ToolTipRole);
    }
    // The configured path stays choosable when it is not plugged in now, or
    // lies outside /dev (the simulator's link, a pseudo-terminal).
    if (!FConfiguredDevice.isEmpty() && Edit_ComPort->findData(FConfiguredDevice) < 0)
        Edit_ComPort->addItem(FConfiguredDevice, FConfiguredDevice);
    // keep is matched by exact text. If nothing matches, it is typed into the box as it is.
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
    // Keeps what is shown now across the rebuild.
    FillPortList(Edit_ComPort->currentText().trimmed());
    UpdatePath();
}

// Returns an int for a COM number and a QString for a device path or a network address. Empty text
// gives an invalid value and leaves error alone.
QVariant TCommSettingForm::Choice(QString *error) const
{
    const QString text = Edit_ComPort->currentText().trimmed();
    if (text.isEmpty())
        return {};
    // The case-insensitive match turns "com3" into the COM3 item and its number.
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
        // A valid address is returned in the parser's own form. A bad one leaves why as the parser
        // set it.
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
    // A string is either a network address or a device path, so the address parse is tried first.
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
        // A symbolic link, such as a stable name, is shown with the device it points to.
        const QString target = fi.isSymLink() ? fi.symLinkTarget() : QString();
        Label_Path->setText(target.isEmpty() ? fi.filePath() : tr("%1 (%2)").arg(fi.filePath(), target));
        return;
    }
    // Used only to turn the number into its device name. The port is not opened.
    TMy485Comm probe;
    probe.SetComPort(data.toInt());
    Label_Path->setText(probe.PortDeviceName());
}

// An invalid choice leaves the stored port as it was. The baud rate is stored every time.
void TCommSettingForm::StoreSettings(TAppConfig &config) const
{
    const QVariant data = Choice();
    // A string choice sets HasComDevice. A number clears the device, so the number is what is used
    // next time.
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

#pragma once
// The Access Control page: the station's card store (Device Operation) and
// offline card lists (File Operation).

#include <QWidget>

namespace kpl27 {

class TDefDeviceWorkFrame;

class TAccessControlPage : public QWidget {
    Q_OBJECT
public:
    explicit TAccessControlPage(TDefDeviceWorkFrame *frame);

    // Asks about unsaved changes of the card list (Yes saves); false when
    // the user cancelled, which abandons the command that asked.
    bool QuerySaveAccessFile();
    // The page became the active one.
    void PageShown();
    // The program is closing: the card scan stops.
    void CloseDown();

private:
    TDefDeviceWorkFrame *FFrame;
};

}  // namespace kpl27

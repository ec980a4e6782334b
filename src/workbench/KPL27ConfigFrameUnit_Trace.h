#pragma once
// The Trace page: bus traffic as the station sees it, live.

#include <QWidget>

namespace kpl27 {

class TDefDeviceWorkFrame;

class TTracePage : public QWidget {
    Q_OBJECT
public:
    explicit TTracePage(TDefDeviceWorkFrame *frame);

    // Before the page is left: a running trace is stopped as by its Stop
    // button. False when it did not stop (the page then stays).
    bool LeavePage();

private:
    TDefDeviceWorkFrame *FFrame;
};

}  // namespace kpl27

#pragma once
// The Debug page: which flats' monitors are online, and their voltages.

#include <QWidget>

namespace kpl27 {

class TDefDeviceWorkFrame;

class TDebugPage : public QWidget {
    Q_OBJECT
public:
    explicit TDebugPage(TDefDeviceWorkFrame *frame);

private:
    TDefDeviceWorkFrame *FFrame;
};

}  // namespace kpl27

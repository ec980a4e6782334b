// KPL27-Config: the installer's configuration tool for the KPL27 door station.

#include "ColorScheme.h"
#include "MainFormUnit.h"
#include "SplashFormUnit.h"
#include "data/ShareDataUnit.h"
#include "workbench/Artwork.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    kpl27::ApplyColorScheme();
    QApplication::setApplicationName(QStringLiteral("KPL27-Config"));
    QApplication::setApplicationVersion(QStringLiteral(KPL27_VERSION));
    QApplication::setWindowIcon(QIcon(kpl27::StatusImage(kpl27::siDeviceLinked)));

    kpl27::TSplashForm splash;
    splash.show();
    QApplication::processEvents();

    kpl27::TMainForm mainForm;
    QObject::connect(&mainForm, &kpl27::TMainForm::FirstShown, &splash, &QWidget::hide);
    mainForm.show();
    return app.exec();
}

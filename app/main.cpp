#include <QApplication>
#include <QMainWindow>

#include "Version.h"
#include "platform/QtUi.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrel"));
    QApplication::setApplicationVersion(QString::fromLatin1(tavrel::kVersionText));
    static tavrel::QtUi seam;
    tavrel::setUi(&seam);

    // The start routine takes over here once it exists; for now a bare main window.
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tavrel"));
    window.resize(1024, 700);
    window.show();
    return app.exec();
}

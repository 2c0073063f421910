/*
 * Prints a window as a picture on the run's shared printer, reporting a failed start to the user.
 */
#include "platform/Printing.h"
#include "platform/UiSeam.h"

#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QWidget>

namespace tavrel {

QPrinter& RunPrinter() {
    static QPrinter printer(QPrinter::HighResolution);
    return printer;
}

void ReportPrintFailure() {
    ui().MsgBox(QStringLiteral("The printer or file chosen could not be printed on.  Please check it in the print "
                               "dialog and try again."),
                vbOKOnly, QStringLiteral("Print Error"));
}

bool PrintWindow(QWidget& window) {
    QPrinter& printer = RunPrinter();
    // Grabbed before the dialog opens, so the picture shows the window as it was at the call.
    const QPixmap image = window.grab();
    if (!ui().ChoosePrinter(printer)) return false;
    QPainter painter;
    if (!painter.begin(&printer)) {
        ReportPrintFailure();
        return false;
    }
    const QRect page = painter.viewport();
    QSize size = image.size();
    // An 800x600 image on a 4800x6000 page becomes 4800x3600, placed at the top left.
    size.scale(page.size(), Qt::KeepAspectRatio);
    painter.drawPixmap(QRect(page.topLeft(), size), image);
    return painter.end();
}

} // namespace tavrel

/*
 * Reads the text of a PDF through the external pdftotext tool, and prints an open preview dialog
 * to a file without a user.
 */
#include "support/PdfText.h"

#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace tavrel::test {

QString pdfText(const QString& path) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty()) {
        ADD_FAILURE() << "pdftotext is needed (Debian package poppler-utils)";
        return {};
    }
    QProcess p;
    p.start(tool, {QStringLiteral("-layout"), path, QStringLiteral("-")});
    // A tool that fails to start or takes over 30 seconds counts as a failure too.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext failed on " << path.toStdString();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

int printPreviewTo(QDialog& dialog, const QString& path) {
    auto* preview = dialog.findChild<QPrintPreviewWidget*>();
    preview->updatePreview();
    // The cast is unchecked, so the dialog must be a QPrintPreviewDialog. The preview prints
    // through this printer, so the file name has to be set before print().
    static_cast<QPrintPreviewDialog&>(dialog).printer()->setOutputFileName(path);
    preview->print();
    return int(QDialog::Accepted);
}

} // namespace tavrel::test

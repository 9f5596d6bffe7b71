/*
 * Runs the three print commands and pages a job onto a printer. KvdeskRunPrintCommand chooses the
 * path by command id: the print dialog and then the job, the job at once, or a preview dialog that
 * calls the job on each repaint. KvdeskPrintPages turns the printer's page range and copy settings
 * into an order of sheets and paints each through the page callback between a save and a restore
 * of the painter. KvdeskPrinterTarget names the printer in the error thrown when painting cannot
 * begin.
 */
#include "desk/printing.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <algorithm>

#include "desk/commands.h"
#include "services/kernel/exception.h"

bool KvdeskRunPrintCommand(unsigned id, QPrinter& printer, QWidget* owner,
                           const KvdeskPrintJob& job) {
    switch (id) {
        case ID_FILE_PRINT: {
            QPrintDialog dialog(&printer, owner);
            dialog.setObjectName(KvdeskPrintDialogName);
            // The command counts as handled even when the dialog is cancelled; only the job is
            // skipped then.
            if (dialog.exec() == QDialog::Accepted) job(printer);
            return true;
        }
        case ID_FILE_PRINT_DIRECT:
            // No dialog is shown, so the printer's current settings are used as they stand, and
            // exceptions from the job reach the caller.
            job(printer);
            return true;
        case ID_FILE_PRINT_PREVIEW: {
            QPrintPreviewDialog preview(&printer, owner);
            preview.setObjectName(KvdeskPrintPreviewName);
            // A failing job must not leave the preview's own loop: it is shown there and the
            // preview stays (empty).
            QObject::connect(&preview, &QPrintPreviewDialog::paintRequested,
                             [&job](QPrinter* shown) {
                                 try {
                                     job(*shown);
                                 } catch (const KvException& failure) {
                                     KvExcepBox(failure);
                                 } catch (const std::exception& failure) {
                                     KvExcepBox(KvException("%s", failure.what()));
                                 }
                             });
            preview.exec();
            return true;
        }
        default:
            return false;
    }
}

std::string KvdeskPrinterTarget(const QPrinter& printer) {
    const QString target =
        printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
    return target.toStdString();
}

void KvdeskPrintPages(QPrinter& printer, int count,
                      const std::function<void(QPainter&, int)>& page) {
    int first = 0, last = count - 1;
    // fromPage 0 means no range was chosen. Pages are 1-based, so a range 2..5 of a 10-page job
    // becomes indexes 1..4, and a toPage past the end is cut to count - 1.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = printer.fromPage() - 1;
        last = std::min(last, printer.toPage() - 1);
    }
    // This also covers count 0, where last is -1, so no painter is begun.
    if (first > last) return;  // a range past the last page: nothing to print
    QPainter painter;
    if (!painter.begin(&printer))
        throw KvException("Cannot print to \"%s\"", KvdeskPrinterTarget(printer).c_str());
    // Copies the printer does not make itself are painted here, collated or not as it says.
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    const bool collate = printer.collateCopies();
    bool started = false;
    auto sheet = [&](int index) {
        // newPage is called only between sheets, so the first sheet goes on the page that begin
        // opened and no blank leading page appears.
        if (started) printer.newPage();
        started = true;
        // save and restore keep one page's painter state, such as its transform and pen, from
        // carrying into the next page.
        painter.save();
        page(painter, index);
        painter.restore();
    };
    // With 3 copies of pages 0..1, collated order is 0,1,0,1,0,1 and uncollated order is
    // 0,0,0,1,1,1.
    if (collate) {
        for (int copy = 0; copy < copies; ++copy)
            for (int index = first; index <= last; ++index) sheet(index);
    } else {
        for (int index = first; index <= last; ++index)
            for (int copy = 0; copy < copies; ++copy) sheet(index);
    }
    painter.end();
}

// Printing of Kvdesk's windows: the three print commands (print with the print dialog, print
// straight to the printer as it is set, print preview) on the application's one printer, and
// the paging that views which paint their own pages share.
#pragma once

#include <functional>
#include <string>

class QPainter;
class QPrinter;
class QWidget;

// Paints a whole job on the printer it is handed: the printer itself, or the preview's.
using KvdeskPrintJob = std::function<void(QPrinter&)>;

// Runs the print command id (ID_FILE_PRINT, ID_FILE_PRINT_DIRECT or ID_FILE_PRINT_PREVIEW) for a
// job on the printer; dialogs are modal and owned by owner. False for any other command. A
// cancelled dialog prints nothing.
bool KvdeskRunPrintCommand(unsigned id, QPrinter& printer, QWidget* owner,
                           const KvdeskPrintJob& job);

// Pages 0 .. count - 1 painted by page(painter, index): only those in the printer's page range,
// each copy the printer cannot make itself, a new sheet between pages. A printer that cannot
// be painted on (a file that cannot be written, say) throws KvException naming it.
void KvdeskPrintPages(QPrinter& printer, int count,
                      const std::function<void(QPainter&, int)>& page);

// The printer's name for messages: its output file, else its printer name.
std::string KvdeskPrinterTarget(const QPrinter& printer);

// Object names of the print dialog and the preview while they are open.
inline constexpr const char KvdeskPrintDialogName[] = "KvdeskPrintDialog";
inline constexpr const char KvdeskPrintPreviewName[] = "KvdeskPrintPreview";

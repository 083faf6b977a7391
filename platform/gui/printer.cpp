/*
 * Talks to the CUPS print service through libcups: it lists the service's queues, hands a PDF file
 * to one queue as a single job, and asks a queue which margins and which paper it has for a given
 * sheet size. Each public call opens its own Connection, which connects and waits with the
 * kServiceTimeoutMs deadline and closes when the call returns. The calls share no state apart from
 * the default output path kept in a function-local static. Failures reported by the service become
 * a PrintResult through refused(), which reads libcups' last error, so it must run before any
 * other libcups call on the thread. Sizes go to libcups in hundredths of a millimetre and come
 * back in millimetres.
 */
#include "platform/gui/printer.h"
#include "platform/gui/printer_testing.h"

#include <cups/cups.h>

#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace qx::gui {

namespace {
// A function-local static, created on first use; empty means no file has been set.
std::string& defaultFile()
{
    static std::string file;
    return file;
}

// One connection to the print service with a deadline on every wait.
struct Connection {
    http_t* http = nullptr;
    std::string error;
    Connection()
    {
        // The 1 asks for a blocking connection, and the connect itself waits at most
        // kServiceTimeoutMs.
        http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                            Printer::kServiceTimeoutMs, nullptr);
        if (!http) {
            error = cupsLastErrorString();
            // libcups may leave no message or still report OK, so error falls back to naming the
            // server and is never empty.
            if (error.empty() || cupsLastError() == IPP_STATUS_OK) error = "no connection to " + std::string(cupsServer());
            return;
        }
        // httpSetTimeout takes seconds, so 15000 ms becomes 15.0 s for every later wait on this
        // connection; no callback is given.
        httpSetTimeout(http, Printer::kServiceTimeoutMs / 1000.0, nullptr, nullptr);
    }
    ~Connection()
    {
        if (http) httpClose(http);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

// Rounds half up for non-negative input: 210 mm gives 21000, and 209.996 mm gives 20999.6 + 0.5,
// which truncates to 21000.
int hundredths(double mm) { return static_cast<int>(mm * 100 + 0.5); }

struct DestDeleter {
    void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};
using DestPtr = std::unique_ptr<cups_dest_t, DestDeleter>;

// A printer and what the service says of its media; `info` null when it
// cannot be asked.
struct DestInfo {
    // Members are built in declaration order, so c is connected before this body runs, and c is
    // destroyed last, after info and dest are freed. A failed connection leaves dest null and
    // therefore info null.
    explicit DestInfo(const std::string& printer)
    {
        if (c.http) dest.reset(cupsGetNamedDest(c.http, printer.c_str(), nullptr));
        if (dest) info.reset(cupsCopyDestInfo(c.http, dest.get()));
    }
    // Whether the printer has the sheet; its margins in `size`.
    bool has(double widthMm, double heightMm, cups_size_t* size) const
    {
        // Needs a non-null info, which every caller checks first. A nonzero result means the sheet
        // was found, and size then holds its margins in hundredths of a millimetre.
        return cupsGetDestMediaBySize(c.http, dest.get(), info.get(), hundredths(widthMm), hundredths(heightMm),
                                      CUPS_MEDIA_FLAGS_DEFAULT, size) != 0;
    }
    Connection c;
    DestPtr dest;
    std::unique_ptr<cups_dinfo_t, void (*)(cups_dinfo_t*)> info{nullptr, &cupsFreeDestInfo};
};

std::string option(const cups_dest_t* dest, const char* name)
{
    // An empty string covers both a missing destination and a missing option.
    const char* v = dest ? cupsGetOption(name, dest->num_options, dest->options) : nullptr;
    return v ? v : "";
}

bool serviceUnreachable(ipp_status_t status)
{
    return status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL;
}

std::string reasonFor(ipp_status_t status)
{
    switch (status) {
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS: return "nimmt zurzeit keine Aufträge an";
    case IPP_STATUS_ERROR_NOT_FOUND: return "ist beim Druckdienst nicht eingerichtet";
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED: return "nimmt von Ihnen keine Aufträge an";
    case IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED: return "kann das Dokument (PDF) nicht verarbeiten";
    case IPP_STATUS_ERROR_TOO_MANY_JOBS:
    case IPP_STATUS_ERROR_BUSY: return "ist ausgelastet und nimmt zurzeit keine weiteren Aufträge an";
    default: return "hat den Auftrag abgelehnt";
    }
}

// The printer's own message (an administrator's reason for refusing jobs).
std::string stateMessage(http_t* http, const std::string& printer)
{
    DestPtr dest(cupsGetNamedDest(http, printer.c_str(), nullptr));
    return option(dest.get(), "printer-state-message");
}

// A sheet by its PWG name, its measures in hundredths of a millimetre.
const pwg_media_t* mediaNamed(const char* name)
{
    if (!name || !*name) return nullptr;
    const pwg_media_t* m = pwgMediaForPWG(name);
    if (!m) m = pwgMediaForLegacy(name);
    if (!m) m = pwgMediaForPPD(name);
    return m;
}

// Status and message are read first, because stateMessage's own lookup would overwrite libcups'
// last error. jobId stays 0 in every result built here.
PrintResult refused(http_t* http, const std::string& printer)
{
    PrintResult r;
    const ipp_status_t status = cupsLastError();
    r.detail = cupsLastErrorString();
    // When the service itself failed, the result says so (answered false) and the printer is not
    // asked for its state message.
    if (serviceUnreachable(status)) {
        r.answered = false;
        r.reason = "Der Druckdienst antwortet nicht";
    } else {
        r.reason = reasonFor(status);
        if (http) {
            const std::string message = stateMessage(http, printer);
            // The printer's own message is added to the service's words, e.g. "… (Paper jam)".
            if (!message.empty()) r.detail += " (" + message + ")";
        }
    }
    qWarning("printer: job for %s refused: %s", printer.c_str(), r.detail.c_str());
    return r;
}
}  // namespace

void setDefaultOutputFile(const std::string& pdfPath) { defaultFile() = pdfPath; }

std::string Printer::defaultOutputFile() { return defaultFile(); }

// Asks the service each time; an unreachable service leaves defaultName empty, so the result is
// false.
bool Printer::hasSystemDefaultPrinter() { return !printers().defaultName.empty(); }

PrinterList Printer::printers()
{
    PrinterList out;
    Connection c;
    if (!c.http) {
        out.error = c.error;
        return out;
    }
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(c.http, &dests);
    const ipp_status_t status = cupsLastError();
    // A service without printers answers "not found".
    if (n == 0 && status > IPP_STATUS_OK_EVENTS_COMPLETE && status != IPP_STATUS_ERROR_NOT_FOUND) {
        out.error = cupsLastErrorString();
        cupsFreeDests(n, dests);
        return out;
    }
    out.answered = true;
    for (int i = 0; i < n; ++i) {
        // Instances of a queue are skipped, so each queue is named once.
        if (dests[i].instance) continue;
        out.names.emplace_back(dests[i].name);
        if (dests[i].is_default) out.defaultName = dests[i].name;
    }
    cupsFreeDests(n, dests);
    return out;
}

PrintResult Printer::submitPdf(const std::string& printer, const std::string& pdfFile, const std::string& title,
                               const PrintOptions& options)
{
    Connection c;
    if (!c.http) {
        PrintResult r;
        r.answered = false;
        r.reason = "Der Druckdienst antwortet nicht";
        r.detail = c.error;
        return r;
    }
    int count = 0;
    cups_option_t* opts = nullptr;
    // The document is laid out for its page: the service must not scale it.
    count = cupsAddOption("print-scaling", "none", count, &opts);
    // copies and collate are sent only for more than one copy; otherwise the printer's defaults
    // apply.
    if (options.copies > 1) {
        count = cupsAddOption("copies", std::to_string(options.copies).c_str(), count, &opts);
        count = cupsAddOption("collate", options.collate ? "true" : "false", count, &opts);
    }
    if (!options.pageRanges.empty()) count = cupsAddOption("page-ranges", options.pageRanges.c_str(), count, &opts);
    if (!options.sides.empty()) count = cupsAddOption("sides", options.sides.c_str(), count, &opts);
    if (options.monochrome) count = cupsAddOption("print-color-mode", "monochrome", count, &opts);
    // Without it the service takes its default paper, and an A4 page on A5 is cut.
    if (!options.media.empty()) count = cupsAddOption("media", options.media.c_str(), count, &opts);
    const int id = cupsCreateJob(c.http, printer.c_str(), title.c_str(), count, opts);
    cupsFreeOptions(count, opts);
    // cupsCreateJob gives 0 when the job is refused, and no job exists yet to cancel.
    if (id <= 0) return refused(c.http, printer);
    // refused() runs before the cancel, because the cancel request would replace the error that
    // explains the failure.
    auto cancel = [&] {
        PrintResult r = refused(c.http, printer);
        cupsCancelJob2(c.http, printer.c_str(), id, 0);
        return r;
    };
    // The file is opened only after the job exists, so an unreadable file means the new job has to
    // be cancelled.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(pdfFile.c_str(), "rb"), &std::fclose);
    if (!file) {
        cupsCancelJob2(c.http, printer.c_str(), id, 0);
        PrintResult r;
        // A local failure: answered stays true and the reason does not come from the service.
        r.reason = "hat den Auftrag nicht bekommen: die Druckdatei war nicht lesbar";
        r.detail = "cannot read " + pdfFile;
        return r;
    }
    // The final 1 marks this as the job's last and only document. HTTP_STATUS_CONTINUE means the
    // service is ready for the data.
    if (cupsStartDocument(c.http, printer.c_str(), id, title.c_str(), CUPS_FORMAT_PDF, 1) != HTTP_STATUS_CONTINUE)
        return cancel();
    char buffer[65536];
    // The loop reads 64 KiB at a time and stops at end of file or on a read error; ferror below
    // tells which.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;)
        if (cupsWriteRequestData(c.http, buffer, n) != HTTP_STATUS_CONTINUE) return cancel();
    if (std::ferror(file.get())) {
        // The document request is ended first, and the job is then cancelled on the same
        // connection.
        cupsFinishDocument(c.http, printer.c_str());
        cupsCancelJob2(c.http, printer.c_str(), id, 0);
        PrintResult r;
        r.reason = "hat den Auftrag nicht bekommen: die Druckdatei war nicht lesbar";
        r.detail = "read error in " + pdfFile;
        return r;
    }
    // Success is any status up to IPP_STATUS_OK_EVENTS_COMPLETE; anything above cancels the job.
    if (cupsFinishDocument(c.http, printer.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE) return cancel();
    PrintResult r;
    r.jobId = id;
    DestPtr dest(cupsGetNamedDest(c.http, printer.c_str(), nullptr));
    // printer-state comes back as the number in text, so it is compared with the stopped state's
    // number (5, "5"). A job taken by a stopped queue still counts as printed.
    r.stopped = option(dest.get(), "printer-state") == std::to_string(IPP_PSTATE_STOPPED);
    return r;
}

std::optional<PrinterBorder> Printer::border(const std::string& printer, double widthMm, double heightMm)
{
    const DestInfo d(printer);
    cups_size_t size{};
    if (!d.info || !d.has(widthMm, heightMm, &size)) return std::nullopt;
    // The margins come in hundredths of a millimetre, so 423 becomes 4.23 mm.
    return PrinterBorder{size.left / 100.0, size.top / 100.0, size.right / 100.0, size.bottom / 100.0};
}

PrinterPaper Printer::paper(const std::string& printer, double widthMm, double heightMm)
{
    PrinterPaper asked;
    // The name is looked up from the measures, e.g. 210 x 297 mm gives iso_a4_210x297mm; a size
    // with no known name leaves media empty.
    const pwg_media_t* sheet = pwgMediaForSize(hundredths(widthMm), hundredths(heightMm));
    asked.media = sheet && sheet->pwg ? sheet->pwg : "";
    asked.widthMm = widthMm;
    asked.heightMm = heightMm;
    const DestInfo d(printer);
    cups_size_t size{};
    // The asked sheet is kept both when the service cannot be asked (info null) and when the queue
    // has that sheet.
    if (!d.info || d.has(widthMm, heightMm, &size)) return asked;
    // Not that sheet: the queue's default paper, else the first it has. Its
    // measures come from its name: libcups' own look-ups may give Letter
    // (cupsGetDestMediaDefault) or another sheet (a custom name ByName).
    PrinterPaper own;
    own.asked = false;
    ipp_attribute_t* preset = cupsFindDestDefault(d.c.http, d.dest.get(), d.info.get(), "media");
    const char* name = preset ? ippGetString(preset, 0, nullptr) : nullptr;
    const pwg_media_t* m = mediaNamed(name);
    // Fallback when the default has no known measures: the queue's first listed sheet, named from
    // its size. name is cleared so that the PWG name is used.
    if (!m && cupsGetDestMediaCount(d.c.http, d.dest.get(), d.info.get(), CUPS_MEDIA_FLAGS_DEFAULT) > 0 &&
        cupsGetDestMediaByIndex(d.c.http, d.dest.get(), d.info.get(), 0, CUPS_MEDIA_FLAGS_DEFAULT, &size)) {
        m = pwgMediaForSize(size.width, size.length);
        name = nullptr;
    }
    // With no sheet of usable measures, the caller keeps the asked sheet.
    if (!m || m->width <= 0 || m->length <= 0) return asked;
    own.media = name ? name : m->pwg;
    // Measures are made upright: a sheet given as 21000 x 14800 becomes 148.0 x 210.0 mm.
    own.widthMm = std::min(m->width, m->length) / 100.0;
    own.heightMm = std::max(m->width, m->length) / 100.0;
    qInfo("printer: %s has no %.1f x %.1f mm paper; it prints on %s", printer.c_str(), widthMm, heightMm,
          own.media.c_str());
    return own;
}

}  // namespace qx::gui

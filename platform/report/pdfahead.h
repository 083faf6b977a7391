// PDFs drawn ahead: while a run of lists writes one file, the PDFs of the
// lists that come next are drawn on worker threads (printInTurn, output.h),
// so that the files of a run are made side by side.
//
// Contract:
// - draw() queues a document's PDF; the workers draw the queue in order,
//   one per core the program may use but one (at least one, at most four).
// - The Drawing draw() returns is the only hold on it: once it is dropped,
//   a PDF nobody has started is never drawn, and one under way is finished
//   by its thread and thrown away; nobody waits for it.
// - take() waits for the PDF. Meanwhile the calling thread draws the lists
//   queued next itself, keeping the windows painted after each page, and a
//   box shows `message` once the wait lasts. None when it could not be
//   drawn: the drawing failed or threw (logged), which is the failure of
//   that list.
// - The workers live as long as the program; when the application leaves
//   its event loop, it waits for the drawing under way, if any.
// - Nothing here writes a file: storePdf (document.h) writes what was made.
#pragma once

#include "platform/report/document.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <string>

namespace qx::report {

// Fail points of the drawing ahead (see platform/win/failpoint.h).
namespace failpoint {
inline constexpr char kDrawAhead[] = "report.draw.ahead";  // a worker drawing a PDF (a hook may also throw)
}  // namespace failpoint

namespace ahead {

struct Job;
using Drawing = std::shared_ptr<Job>;

[[nodiscard]] Drawing draw(Document doc, std::string title);
[[nodiscard]] std::optional<QByteArray> take(const Drawing& drawing, const std::string& message);

// How many lists a run has drawn ahead of the one it writes.
int window();

}  // namespace ahead
}  // namespace qx::report

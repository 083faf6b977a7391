// PDF files made ahead: while a run of lists writes one file, the PDFs of
// the lists that come next are drawn on worker threads, so that the files
// of a run are made side by side instead of one after the other.
//
// Contract:
// - offer() copies the document and starts drawing its PDF on a worker; at
//   most heldLimit() documents are held at once, later offers are left.
// - take() hands out the PDF made for an equal document and title: drawn
//   there when no worker has started it yet, else waited for while a worker
//   draws it, drawing meanwhile another one that no worker has started;
//   none when it was not offered or could not be drawn. The documents
//   offered before it are dropped: lists are taken in order.
// - clear() forgets every document offered and ends the workers; a run
//   calls it when it ends.
// - Nothing here writes a file: writePdf (document.h) takes what was made.
#pragma once

#include "platform/report/document.h"

#include <QByteArray>

#include <functional>
#include <optional>
#include <string>

namespace qx::report::ahead {

void offer(const Document& doc, const std::string& title);
[[nodiscard]] std::optional<QByteArray> take(const Document& doc, const std::string& title,
                                             const std::function<void()>& waiting);
void clear();

// How many documents may be held at once (twice the drawing threads).
int heldLimit();
// How many are held now.
int held();

}  // namespace qx::report::ahead

// The markup of a news description as the news window shows it.
//
// A description may use paragraphs, line breaks, emphasis (b, strong, i,
// em, u), lists (ul, ol, li) and links to web pages, nested at most
// kMaxNesting deep. Everything else is shown as its text: other tags are
// left out (a block such as a table cell or a heading becomes a line break
// before the text that follows it), the content of scripts, style sheets
// and the like is dropped, and pictures and every other reference to a
// resource go. Elements without text in them and more than two line breaks
// in a row are left out. So a description costs about as much to lay out as
// its text, and it names nothing the window could load.
#pragma once

#include <QString>
#include <QUrl>
#include <string_view>

namespace qx::online {

inline constexpr int kMaxNesting = 8;

QString newsMarkup(std::string_view html);

// http or https to a host, without a user name or password in it.
bool isWebAddress(const QUrl& url);

}  // namespace qx::online

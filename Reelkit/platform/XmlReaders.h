#pragma once

// The two readers behind readXmlEvents, apart so that tests can set one
// beside the other. Not for other callers: readXmlEvents picks between them.

#include <string_view>

#include "platform/XmlEventReader.h"

namespace reelkit::detail {

/// readXmlEvents through expat, for any document.
/// @throws XmlSyntaxError
void readXmlEventsWithExpat(std::string_view data, XmlEventHandler& handler, XmlBlankText blanks,
                            int maxDepth);

/// readXmlEvents for the common document: UTF-8 (a byte order mark and an
/// XML declaration naming UTF-8 allowed), no document type declaration,
/// ASCII names, within `maxDepth`. Every other document, and every one that
/// is not well-formed, gives false before anything reaches `handler`, and is
/// expat's to read (and to name the fault of). An exception the handler
/// throws reaches the caller unchanged.
bool readCommonXmlEvents(std::string_view data, XmlEventHandler& handler, XmlBlankText blanks,
                         int maxDepth);

} // namespace reelkit::detail

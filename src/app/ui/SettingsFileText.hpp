#pragma once

// Whether the bytes of the settings file are an INI text that QSettings reads whole.
//
// QSettings reads what it can of any file and says nothing of the rest until it
// parses it: a broken section header shows at the opening, a broken key line only
// once a key of its section is asked for, and a file of text in another encoding
// never. At its next write it keeps what it took for keys (junk among them) and
// drops everything else. So the guard judges the whole text before QSettings opens
// the file, dividing it into lines as QSettings does: a line is cut by an unquoted
// line break or ";" (the rest of it a comment), a quoted part runs on over line
// breaks, "\" makes the next character plain, and blank and comment lines are none.
// Each line must be a section header with its "]" or a key with an unquoted "="
// ("#" starts no comment here). A leading UTF-8 byte order mark is passed over, as
// QSettings passes it over. QSettings reads every key and value as UTF-8: bytes that
// are no UTF-8 come back as replacement characters and the next write loses them,
// so such a file is damaged too.

#include <string_view>

namespace sorvel {

// True for an empty file and for any text QSettings reads whole, as above.
bool isWholeSettingsText(std::string_view bytes);

} // namespace sorvel

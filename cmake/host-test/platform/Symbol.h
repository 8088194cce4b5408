// The host's own header of the same name as one of the library's: the library's headers are
// reached as <zelservices/...>, so this one is found for "platform/Symbol.h" and neither hides
// the other.
#pragma once

namespace host {

inline const char* OwnSymbolHeader() { return "host platform/Symbol.h"; }

} // namespace host

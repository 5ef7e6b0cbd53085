// What std::terminate does in the shipped program: it ends the program with abort(), as the C++
// run-time's own handler does once it has written its message.
//
// That message, the uncaught exception's demangled type, goes to the standard error stream, which
// a Windows GUI program does not have: nobody ever reads it. The demangler behind it is about 45 KB
// of the program. The run-time calls its handler by this name, so defining it here keeps the
// run-time's copy, and the demangler, out of the link.
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx

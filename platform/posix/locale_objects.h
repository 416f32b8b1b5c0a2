#pragma once

// POSIX's locale objects, beyond what <clocale> promises: locale_t, newlocale, freelocale and
// uselocale, and with <langinfo.h> nl_langinfo_l. macOS declares them only in <xlocale.h>, which
// other systems do not have.
#include <locale.h>  // NOLINT(modernize-deprecated-headers)
#ifdef __APPLE__
#include <xlocale.h>
#endif

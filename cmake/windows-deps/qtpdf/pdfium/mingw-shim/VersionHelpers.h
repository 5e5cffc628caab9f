// PDFium includes the header as the Windows SDK spells it; mingw-w64 ships it in lower case.
#include <versionhelpers.h>

// Reading one key as a single code.
#include "browse/scroll.h"
#include "os2/os2.h"

namespace browse {

int read_key() {
    KBDKEYINFO key{};
    for (;;) {
        key = KBDKEYINFO{};
        if (KbdCharIn(&key, IO_WAIT, 0) == NO_ERROR && (key.fbStatus & KBDTRF_FINAL_CHAR_IN) != 0) break;
    }
    // 0 and 224 announce an extended key: the scan code tells which.
    if (key.chChar != 0 && key.chChar != 224) return key.chChar;
    return 256 + key.chScan;
}

}  // namespace browse

"""A stand-in for owner_demo on a terminal with one fault, for the controls of the checks' verdicts
(program_on_terminal.py): each verdict must fail it. Otherwise it does as the program does: shows
the eight lines in UTF-8, waits in a mode without echo for one key, typed at once, and puts the
terminal's mode back.

Usage: stand_in.py FAULT, one of:
  leaves-the-mode      a deadly signal ends it with the terminal in its key mode, no handler to put
                       the mode back
  leaves-ixon-off      puts the mode back but for an input flag: IXON stays off, so that Ctrl-S no
                       longer pauses the terminal's output
  leaves-vmin-vtime    puts the mode back but for VMIN and VTIME, left 0 and 1 as for a read with a
                       timeout
  keeps-parmrk         waits with PARMRK as the terminal had it and takes one byte, as the program
                       takes a key in a single-byte character set: set, a byte 0xFF comes as two
  shows-866            shows the 866 bytes, unconverted
  takes-half-a-key     takes the first byte of a key alone"""

import os
import sys
import termios

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from expected_output import EXPECTED
from locales import UTF8, lc_all, shown_in

FAULTS = ("leaves-the-mode", "leaves-ixon-off", "leaves-vmin-vtime", "keeps-parmrk", "shows-866",
          "takes-half-a-key")

# The input flags the program's key mode clears, as they change a key's bytes.
KEY_CHANGING_INPUT_FLAGS = (termios.IXON | termios.ISTRIP | termios.PARMRK | termios.IGNCR | termios.INLCR
                            | termios.ICRNL | termios.IGNBRK | termios.BRKINT)


def main() -> None:
    if len(sys.argv) != 2 or sys.argv[1] not in FAULTS:
        sys.exit(__doc__)
    fault = sys.argv[1]
    own_mode = termios.tcgetattr(0)
    key_mode = list(own_mode)
    key_mode[0] &= ~(KEY_CHANGING_INPUT_FLAGS & ~termios.PARMRK if fault == "keeps-parmrk"
                     else KEY_CHANGING_INPUT_FLAGS)
    key_mode[3] &= ~(termios.ICANON | termios.ECHO | termios.ISIG | termios.IEXTEN)
    key_mode[6] = list(own_mode[6])
    key_mode[6][termios.VMIN] = 1
    key_mode[6][termios.VTIME] = 0
    os.write(1, EXPECTED if fault == "shows-866" else shown_in(lc_all(UTF8)))
    termios.tcsetattr(0, termios.TCSANOW, key_mode)
    # What is typed at once: a whole key.
    os.read(0, 1 if fault in ("takes-half-a-key", "keeps-parmrk") else 64)
    put_back = list(own_mode)
    put_back[6] = list(own_mode[6])
    if fault == "leaves-ixon-off":
        put_back[0] = own_mode[0] & ~termios.IXON
    elif fault == "leaves-vmin-vtime":
        put_back[6][termios.VMIN] = 0
        put_back[6][termios.VTIME] = 1
    termios.tcsetattr(0, termios.TCSANOW, put_back)


if __name__ == "__main__":
    main()

"""What the console tests on a pseudo-terminal share: reading the
console's output up to a marker within a bounded wait, and waiting for the
line editor to have the terminal before typing.

A test's console class sets `pid`, `fd` (the terminal's controlling side)
and `seen` (output read and not yet taken) and inherits these."""
import os
import select
import termios
import time


class PtyConsole:
    WAIT = 30  # seconds a prompt or a result may take, under load

    def read_until(self, marker, timeout=None):
        """The output up to and including the marker; what follows it stays
        for the next read."""
        end = time.time() + (self.WAIT if timeout is None else timeout)
        while marker not in self.seen:
            left = end - time.time()
            if left <= 0:
                raise TimeoutError("waited for %r, got %r" % (marker, self.seen[-300:]))
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.fd, 65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise EOFError("console ended: %r" % self.seen[-300:])
                self.seen += chunk
        at = self.seen.index(marker) + len(marker)
        text, self.seen = self.seen[:at], self.seen[at:]
        return text

    def prompt(self, timeout=None):
        """Up to the prompt, then until the line editor has the terminal:
        it writes the prompt before it turns the terminal's line mode off,
        and a line typed in between would be echoed twice, once by the
        terminal and once by the editor."""
        wait = self.WAIT if timeout is None else timeout
        text = self.read_until(b">> ", wait)
        end = time.time() + wait
        while termios.tcgetattr(self.fd)[3] & termios.ICANON and time.time() < end:
            time.sleep(0.01)
        return text

"""A process of the desktop tests whose output lines are collected as they come.

Its output goes to a terminal, so that the web process's console lines do not wait in a
buffer."""
import os
import pty
import queue
import re
import signal
import subprocess
import threading
import time


class WatchedProcess:
    def __init__(self, command, env):
        leader, follower = pty.openpty()
        self.lines, self.arrivals = [], queue.Queue()
        self.process = subprocess.Popen(command, env=env, stdout=follower, stderr=follower,
                                        stdin=subprocess.DEVNULL)
        os.close(follower)
        threading.Thread(target=self._read, args=(leader,), daemon=True).start()

    def _read(self, leader):
        with open(leader, "r", errors="replace") as stream:
            try:
                for line in stream:
                    self.on_line(line)
                    self.lines.append(line)
                    self.arrivals.put(line)
            except OSError:  # the terminal closes with the process
                pass

    def on_line(self, line):
        """Called for each line before it is counted as arrived."""

    def wait_until(self, done, what, timeout=60):
        """Waits until done() holds, checking at each line; fails naming `what`."""
        deadline = time.time() + timeout
        while not done():
            remaining = deadline - time.time()
            if remaining <= 0 or (self.process.poll() is not None and self.arrivals.empty()):
                raise AssertionError(f"no {what}; output:\n" + "".join(self.lines[-40:]))
            try:
                self.arrivals.get(timeout=min(remaining, 0.5))
            except queue.Empty:
                pass

    def wait_for(self, pattern, timeout=60):
        """The first line matching the pattern, waiting for it if need be."""
        found = []

        def done():
            found[:] = [line for line in self.lines if re.search(pattern, line)][:1]
            return bool(found)

        self.wait_until(done, f"line matching {pattern!r}", timeout)
        return found[0]

    # GLib's critical and warning lines ("Gtk-CRITICAL **: ..."): each one is a fault.
    GLIB_FAULT = re.compile(r"-(CRITICAL|WARNING) \*\*")

    def glib_faults(self):
        return [line for line in self.lines if self.GLIB_FAULT.search(line)]

    def stop(self):
        """Ends the process; fails when its output held a GLib critical or warning line."""
        self._end()
        faults = self.glib_faults()
        if faults:
            raise AssertionError("GLib warnings in the application's output:\n" + "".join(faults))
        return self.process.returncode

    def _end(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

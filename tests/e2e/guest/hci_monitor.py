"""btmon on A's controller for the length of one scenario."""

import os
import select
import subprocess
import time

import world


class HciMonitor:
    """btmon on A's controller for the length of one run. The decoded traffic
    shows which SDP requests A sent and why a link was refused."""

    def __init__(self, path):
        self.output = open(path, "wb")
        # Line-buffered, so that its first lines can be waited for.
        self.process = subprocess.Popen(["stdbuf", "-oL", "btmon", "-i", world.ADAPTER_A, "-P",
                                         "-c", "never", "-C", "160"],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        # btmon replays "New Index" once its monitor socket is open: from
        # then on nothing of the run is missed. Raw reads, so that nothing
        # waits in a Python buffer that select() cannot see.
        fd = self.process.stdout.fileno()
        seen = b""
        deadline = time.monotonic() + 10
        while b"= New Index" not in seen and time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.5)
            if ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    break
                seen += chunk
        self.output.write(seen)

    def stop(self):
        time.sleep(0.5)  # let the last frames of the run reach the monitor
        self.process.terminate()
        self.output.write(self.process.communicate(timeout=10)[0])
        self.output.close()

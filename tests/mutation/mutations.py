"""The changes the suite must catch: each one, applied alone to the product,
must make at least one of its tests fail.

A mutation names the file, the exact text it replaces (or a regular
expression, with regex=True), the text that replaces it, the tests that
must catch it (ctest arguments, run in the preset's build folder) and what
it breaks. The old text must occur exactly once in the file: a mutation
whose text is gone, or no longer unique, is stale and fails the run, so
that this list follows the code."""

from collections import namedtuple

Mutation = namedtuple("Mutation", "name file old new tests what preset regex")


def mutation(name, file, old, new, tests, what, preset="default", regex=False):
    return Mutation(name, file, old, new, tuple(tests), what, preset, regex)


LINUX = ["-L", "^linux$"]
CLIENTS = ["-L", "^clients$"]
CORE = ["-L", "^(unit|tool)$"]

MUTATIONS = [
    mutation("bus-deadline", "bluetooth/bluez/bluez_bus.h",
             "kBusWait{5000}", "kBusWait{9000}", LINUX,
             "the Linux tool's one bus deadline of 5 s made 9 s"),
    mutation("connect-bound", "bluetooth/sockets/stream_socket.h",
             "kConnectWait{10}", "kConnectWait{100}", LINUX,
             "the socket backends' connect bound of 10 s made 100 s"),
    mutation("write-bound", "bluetooth/sockets/stream_socket.h",
             "kWriteWait{10}", "kWriteWait{100}", LINUX,
             "the stalled-write bound of 10 s made 100 s"),
    mutation("write-bound-ignored", "bluetooth/sockets/socket_channel.cpp",
             "return socket_->sendAll({static_cast<const std::byte*>(data), length}, writeBound_);",
             "return socket_->sendAll({static_cast<const std::byte*>(data), length}, writeBound_ * 10);", LINUX,
             "the channel handing the socket ten times its write bound"),
    mutation("sdp-query-deadline", "bluetooth/bluez/sdp_query.h",
             "kSdpQueryTimeout{15}", "kSdpQueryTimeout{150}", LINUX,
             "the Linux SDP query's own deadline made ten times longer"),
    mutation("sdp-query-deadline-not-kept", "bluetooth/bluez/sdp_query.cpp",
             "if (now >= deadline_) finish(kStatusTimeout);",
             "if (now >= deadline_ + std::chrono::seconds(135)) finish(kStatusTimeout);", LINUX,
             "the Linux SDP query going on past its own deadline"),
    mutation("print-file-read-time", "printing/print_file.h",
             "kPrintFileReadTime{5}", "kPrintFileReadTime{15}", CORE,
             "the print file's 5 s read bound made 15 s"),
    mutation("print-stream-bound", "printing/print_file.cpp",
             r"kPrintFileSizeBound(\) \{\n        // Exactly the bound)((?:.|\n)*?filled \+ step, )kPrintFileSizeBound",
             r"2 * kPrintFileSizeBound\1\g<2>2 * kPrintFileSizeBound", CORE,
             "the 1 GiB bound of a stream (a pipe) made 2 GiB", regex=True),
    mutation("print-file-bound-exclusive", "printing/print_file.cpp",
             "if (*size > kPrintFileSizeBound) return std::nullopt;",
             "if (*size >= kPrintFileSizeBound) return std::nullopt;", CORE,
             "a regular file of exactly 1 GiB refused"),
    mutation("dbus-message-bound", "bluetooth/bluez/dbus_message.h",
             "kLongestMessage = std::size_t{128} << 20;", "kLongestMessage = std::size_t{1024} << 20;", LINUX,
             "the largest D-Bus message the reader accepts made 1 GiB instead of 128 MiB"),
    mutation("record-cache-file-bound", "bluetooth/bluez/record_cache.h",
             "kLargestCacheFile = std::size_t{1024} * 1024;", "kLargestCacheFile = std::size_t{1024} * 1024 * 1024;",
             LINUX, "the record-cache file bound made 1 GiB instead of 1 MiB"),
    mutation("record-cache-follows-symlinks", "bluetooth/bluez/record_cache.cpp",
             "O_RDONLY | O_CLOEXEC | O_NOFOLLOW", "O_RDONLY | O_CLOEXEC", LINUX,
             "the record-cache file opened without O_NOFOLLOW (a symlink followed)"),
    mutation("record-cache-folder-per-device", "bluetooth/bluez/record_cache.cpp",
             "auto folder = folders_.find(adapterText);",
             "folders_.erase(adapterText);\n  auto folder = folders_.end();", LINUX,
             "the record cache's folder opened again for every device instead of once per adapter"),
    mutation("unpaired-entry-wins", "bluetooth/bluez/bluez_platform.cpp",
             "(device.paired && !best->paired)", "(!device.paired && best->paired)", LINUX,
             "between two entries for one address, the unpaired one chosen over the paired one"),
    mutation("rfkill-hard-block-unseen", "bluetooth/bluez/authorization_probe.cpp",
             'const bool hard = firstLine(device + "/hard") == "1";',
             'const bool hard = firstLine(device + "/hard") == "never";', LINUX,
             "an rfkill hard block never seen, so restricted is never reported"),
    mutation("hang-up-reported-twice", "bluetooth/sockets/socket_channel.cpp",
             "  if (delegate_) delegate_->rfcommChannelClosed(this);\n",
             "  if (delegate_) delegate_->rfcommChannelClosed(this);\n  if (delegate_) delegate_->rfcommChannelClosed(this);\n",
             LINUX, "the channel's hang-up reported twice to the delegate"),
    mutation("linux-chunk-size", "bluetooth/bluez/bluez_rfcomm_channel.h",
             "kRfcommChunkBytes = 990;", "kRfcommChunkBytes = 1000;", LINUX,
             "the Linux chunk size of 990 bytes made 1000"),
    mutation("replaced-records-freed", "bluetooth/sdp/held_records.h",
             "if (current_) replaced_.push_back(std::move(*current_));", "replaced_.clear();", ["-L", "^sdp$"],
             "the SDP records a device held freed when new ones replace them, while the core may still hold the "
             "old ones (seen by AddressSanitizer)", preset="asan"),
    mutation("python-client-drops-channel", "examples/clients/python/vexlo_btprint.py",
             'args += ["--channel", str(channel)]', "pass", CLIENTS,
             "the Python caller silently dropping its channel argument"),
    mutation("python-client-drops-status-wait", "examples/clients/python/vexlo_btprint.py",
             'args += ["--status-wait", str(status_wait_ms)]', "pass", CLIENTS,
             "the Python caller silently dropping its status-wait argument"),
    mutation("node-client-drops-channel", "examples/clients/node/vexlo-btprint.js",
             "if (channel !== undefined) args.push('--channel', String(channel));", "", CLIENTS,
             "the Node caller silently dropping its channel argument"),
    mutation("node-client-drops-status-wait", "examples/clients/node/vexlo-btprint.js",
             "if (statusWaitMs !== undefined) args.push('--status-wait', String(statusWaitMs));", "", CLIENTS,
             "the Node caller silently dropping its status-wait argument"),
    mutation("python-client-linux-worst-case", "examples/clients/python/vexlo_btprint.py",
             'LINUX = {"connect": 10.0,', 'LINUX = {"connect": 5.0,', CLIENTS,
             "a wrong Linux worst-case figure in the Python caller"),
    mutation("node-client-linux-worst-case", "examples/clients/node/vexlo-btprint.js",
             "LINUX = Object.freeze({ connect: 10000,", "LINUX = Object.freeze({ connect: 5000,", CLIENTS,
             "a wrong Linux worst-case figure in the Node caller"),
    mutation("fallback-line", "output/envelope.cpp",
             "  } catch (...) {\n    writeFallbackLine();", '  } catch (...) {\n    os::writeStandardOutputLine("{}");', CORE,
             'the result writer writing {} instead of the fixed {"ok":false,"error":"JSON"} line'),
    mutation("fallback-line-bytes", "output/envelope.cpp",
             "os::writeStandardOutput(std::string_view(kFallbackLineWithNewline, sizeof kFallbackLineWithNewline - 1));",
             'os::writeStandardOutput("{}\\n");', CORE,
             'the fallback writer writing {} instead of the fixed {"ok":false,"error":"JSON"} line'),
    mutation("sim-trace-file-ignored", "bluetooth/sim/open_platform.cpp",
             "  if (fd < 0) {\n    refuse(", "  if (fd < 0) {\n    return Trace();\n    refuse(", CORE,
             "the simulator ignoring a trace file it cannot create (documented: exit 2)"),
    mutation("system-bus-path", "bluetooth/bluez/dbus_address.h",
             '"unix:path=/run/dbus/system_bus_socket"', '"unix:path=/var/run/dbus/system_bus_socket"', LINUX,
             "the Linux tool's default system-bus path changed"),
    mutation("least-status-wait-199", "printing/status_request.h",
             "kMinStatusWait{200};", "kMinStatusWait{199};", CORE,
             "the least status wait of 200 ms made 199"),
    mutation("least-status-wait-151", "printing/status_request.h",
             "kMinStatusWait{200};", "kMinStatusWait{151};", CORE,
             "the least status wait of 200 ms made 151"),
]

// Calling vexlo-btprint from a macOS app.
//
//     DispatchQueue.global(qos: .userInitiated).async {
//         do {
//             let result = try VexloBtprint.printFile(address: "00:11:22:AA:BB:CC", path: receiptPath)
//             let status = VexloBtprint.PrinterStatus(byte: result["status"] as? Int)
//             if status.offline { /* tell the user to check paper and cover */ }
//         } catch let error as VexloBtprint.PrintError {
//             /* show error.userMessage; log error.cause, error.retry, error.code and error.detail */
//         } catch {
//             /* not thrown by this file; kept so that the catch is exhaustive */
//         }
//     }
//
// Bluetooth Low Energy printers (docs/le.md): `scan()` gives the devices that
// advertise, and `printFile(address:path:transport: "le")` prints to one
// (`writeType: "request"` or `"command"` to choose its writes). A channel
// with transport "le" is refused before the tool runs, as the tool would
// refuse it (BAD_ARGS). Today the tool on macOS answers both with BAD_ARGS
// "LE printing is not available on this system yet".
//
// A run blocks until the tool ends, so call it off the main thread. The app
// that starts the tool is the one macOS asks for the Bluetooth permission:
// it must carry NSBluetoothAlwaysUsageDescription in its own Info.plist, or
// macOS ends the tool before it writes its line (a TOOL_NO_OUTPUT here).
//
// What it guarantees:
// - A failure comes back as a PrintError with the cause from docs/errors.md,
//   a message for staff and whether to try again.
// - A call returns within its timeout, plus a moment to end the process:
//   the tool is started with posix_spawn in a process group of its own, and
//   on the timeout, on a flood, or when the tool has ended but something it
//   started still holds its output open, the whole group is killed.
// - At most maxOutput bytes of standard output are kept; standard error goes
//   to /dev/null.
// - A line without the members its command always writes is a failure
//   (TOOL_BAD_OUTPUT), never a crash; the channel, status-wait, transport,
//   write-type and scan-seconds arguments reach the tool as given.
//
// How long one run of print can take on macOS, from the bounds of the tool's
// waits and of the system's, with the default status wait of 3 s, for a
// receipt of one chunk: about 103 s (reading the file 5 s, page timeout
// 5.12 s, SDP query 8 s, channel open up to 60 s and 1.3 s for one retry of
// a quick failure, 10 s for each chunk without progress and for the status
// request, status wait 3 s, closing wait 0.8 s). A printer that is there and answers
// takes one to two seconds. The default timeout is that worst case plus a
// second to start the process; pass your own to fail sooner.
//
// Over LE, from the tool's own bounds (docs/le.md), for one chunk of 20
// bytes (the smallest the tool writes, at ATT MTU 23: a caller cannot know
// the printer's MTU) and the default status wait: about 54 s (reading the
// file 5 s, the search for an unknown device 5 s, connect 10 s,
// notifications on 10 s, 10 s for the confirmation of each chunk and of the
// status request, status wait 3 s, closing wait 0.8 s); each further 20
// bytes add 10 s, nothing with write commands. scan: the permission 5 s and
// its seconds, about 10 s by default.

import Foundation

public enum VexloBtprint {
    /// The tool inside the app bundle (Contents/Helpers or Contents/MacOS), else
    /// Homebrew's place on Apple silicon, else /usr/local/bin.
    public static var toolURL: URL = defaultToolURL()

    static func defaultToolURL() -> URL {
        if let bundled = Bundle.main.url(forAuxiliaryExecutable: "vexlo-btprint") { return bundled }
        for folder in ["/opt/homebrew/bin", "/usr/local/bin"] {
            let path = folder + "/vexlo-btprint"
            if FileManager.default.isExecutableFile(atPath: path) { return URL(fileURLWithPath: path) }
        }
        return URL(fileURLWithPath: "/usr/local/bin/vexlo-btprint")
    }

    /// The most a result line can take.
    public static let maxOutput = 4 * 1024 * 1024
    /// How long the output may stay open after the tool has ended.
    static let pipeGrace: TimeInterval = 0.5
    static let startSeconds: TimeInterval = 1
    public static let defaultScanSeconds = 5
    static let longestScanSeconds = 30
    static let leChannelRefused = "--channel is for --transport classic only"

    /// A cause of docs/errors.md: a message for staff and whether to try
    /// again ("no", "after-check", "yes" or "ask").
    public struct Cause {
        public let message: String
        public let retry: String
    }

    public static let causes: [String: Cause] = [
        "bad-args": Cause(message: "The printing helper was called wrongly. Please report this.", retry: "no"),
        "permission": Cause(message: "This app may not use Bluetooth. Allow it in System Settings › Privacy & Security › Bluetooth.", retry: "after-check"),
        "bluetooth-blocked": Cause(message: "Bluetooth is switched off by a hardware switch or key on this computer.", retry: "after-check"),
        "file": Cause(message: "The receipt could not be prepared for printing. Please report this.", retry: "no"),
        "bad-address": Cause(message: "The printer's address is not valid. Choose the printer again.", retry: "no"),
        "not-paired": Cause(message: "The printer is not paired with this Mac. Pair it in the Bluetooth settings.", retry: "after-check"),
        "bluetooth-unavailable": Cause(message: "Bluetooth is off or not working on this Mac. Turn Bluetooth on, then print again.", retry: "after-check"),
        "bluetooth-refused": Cause(message: "This Mac does not let the app use Bluetooth. Ask the administrator.", retry: "after-check"),
        "no-bluetooth": Cause(message: "This Mac has no Bluetooth.", retry: "no"),
        "printer-unreachable": Cause(message: "The printer cannot be reached. Check that it is switched on and nearby, then print again.", retry: "after-check"),
        "printer-busy": Cause(message: "The printer is busy with another device. Wait a moment, then print again.", retry: "yes"),
        "printer-hung-up": Cause(message: "The printer ended the connection. Print again.", retry: "yes"),
        "no-print-service": Cause(message: "The printer did not accept the print connection. Switch the printer off and on, then print again.", retry: "after-check"),
        "printer-refused": Cause(message: "The printer refused this Mac. Pair the printer again.", retry: "after-check"),
        "bad-channel": Cause(message: "The printer's settings in this app are wrong. Please report this.", retry: "no"),
        "channel-failed": Cause(message: "The printer did not accept the connection. Check the printer, then print again.", retry: "after-check"),
        "use-classic": Cause(message: "This printer is reached over Classic Bluetooth on this computer. Choose Classic for it in the app, then print again.", retry: "after-check"),
        "write-type-refused": Cause(message: "The printer does not take this kind of write. Nothing was printed. Please report this.", retry: "no"),
        "link-lost": Cause(message: "The connection to the printer broke off during printing. The receipt may be incomplete: check the printer and the receipt before printing again.", retry: "ask"),
        "interrupted": Cause(message: "Printing was stopped on this Mac before it finished. Check whether the receipt printed.", retry: "ask"),
        "tool-json": Cause(message: "The printing helper could not report its result. Check whether the receipt printed.", retry: "ask"),
        "tool-missing": Cause(message: "The printing helper is not installed. Please report this.", retry: "no"),
        "tool-timeout": Cause(message: "The printer did not answer in time. Check whether the receipt printed.", retry: "ask"),
        "tool-no-output": Cause(message: "The printing helper stopped without a result. Please report this.", retry: "ask"),
        "tool-bad-output": Cause(message: "The printing helper gave a result that cannot be read. Please report this.", retry: "ask"),
        "unknown": Cause(message: "Printing failed. Please report this.", retry: "ask"),
    ]

    static let channelCauses: [String: String] = [
        "0xe00002d5": "printer-busy", "0xe00002f0": "no-print-service", "0xe00002d6": "printer-unreachable",
        "0xe00002c0": "printer-unreachable", "0xe00002cd": "printer-hung-up", "0xe00002d7": "bluetooth-unavailable",
        "0xe00002c1": "printer-refused", "0xe00002c2": "bad-channel",
    ]
    /// What the Linux tool adds to an LE connect refused for a dual-mode printer.
    static let useClassic = "use --transport classic"
    static let connectCauses: [String: String] = [
        "0xe00002d7": "bluetooth-unavailable", "0xe00002c1": "bluetooth-refused", "0xe00002c7": "no-bluetooth",
    ]
    static let fixedCauses: [String: String] = [
        "BAD_ARGS": "bad-args", "BT_FILE": "file", "BT_BAD_ADDRESS": "bad-address", "BT_NOT_PAIRED": "not-paired",
        "BT_NOT_FOUND": "printer-unreachable",
        "BT_WRITE_FAIL": "link-lost", "JSON": "tool-json", "TOOL_MISSING": "tool-missing",
        "TOOL_TIMEOUT": "tool-timeout", "TOOL_NO_OUTPUT": "tool-no-output", "TOOL_BAD_OUTPUT": "tool-bad-output",
    ]

    /// A detail of a step that talks to the printer (docs/errors.md).
    public struct Detail: Equatable {
        public let operation: String
        public let channel: Int?
        public let status: String
        public let cause: String?
        public let offset: Int?
        public let size: Int?
    }

    static let detailPattern = try! NSRegularExpression(
        pattern: #"^([A-Za-z][A-Za-z0-9_.]*)(?:\(([0-9]+)\))? (0x[0-9a-f]{8})(?: \(([^()]*)\))?(?: at ([0-9]+)/([0-9]+))?$"#)

    public static func parseDetail(_ detail: String) -> Detail? {
        let whole = NSRange(detail.startIndex..., in: detail)
        guard let match = detailPattern.firstMatch(in: detail, options: [], range: whole) else { return nil }
        func group(_ index: Int) -> String? {
            guard let range = Range(match.range(at: index), in: detail) else { return nil }
            return String(detail[range])
        }
        return Detail(operation: group(1) ?? "", channel: group(2).flatMap { Int($0) }, status: group(3) ?? "",
                      cause: group(4), offset: group(5).flatMap { Int($0) }, size: group(6).flatMap { Int($0) })
    }

    /// The cause (a key of `causes`) of a failure with this code and detail.
    public static func explain(code: String, detail: String, result: [String: Any]) -> String {
        if detail.range(of: #"\bSIG(TERM|INT|HUP)\b"#, options: .regularExpression) != nil { return "interrupted" }
        let parsed = parseDetail(detail)
        let status = parsed?.status ?? ""
        switch code {
        case "BT_PERMISSION_DENIED":
            return result["authorization"] as? String == "restricted" ? "bluetooth-blocked" : "permission"
        case "BT_CONNECT_FAIL":
            // "connect" is the LE print's connection, "openConnection" the Classic one.
            if let parsed = parsed, parsed.operation != "openConnection", parsed.operation != "connect" {
                return "bluetooth-unavailable"
            }
            if let parsed = parsed, parsed.operation == "connect", (parsed.cause ?? "").contains(useClassic) {
                return "use-classic"
            }
            return connectCauses[status] ?? "printer-unreachable"
        case "BT_WRITE_FAIL" where parsed?.operation == "writeValue" && status == "0xe00002c7":
            // An LE write type the printer's characteristic does not allow.
            return "write-type-refused"
        case "BT_CHANNEL_FAIL":
            return channelCauses[status] ?? "channel-failed"
        default:
            return fixedCauses[code] ?? "unknown"
        }
    }

    /// A run that did not succeed: the tool's error code or one of the TOOL_
    /// codes, its cause, a message for staff and whether to try again.
    public struct PrintError: Error {
        public let code: String
        public let detail: String
        public let result: [String: Any]
        public let cause: String

        public init(code: String, detail: String = "", result: [String: Any] = [:]) {
            self.code = code
            self.detail = detail
            self.result = result
            self.cause = VexloBtprint.explain(code: code, detail: detail, result: result)
        }

        public var userMessage: String { VexloBtprint.causes[cause]?.message ?? "Printing failed (\(code))." }
        public var retry: String { VexloBtprint.causes[cause]?.retry ?? "ask" }
    }

    /// The printer's answer to DLE EOT 1 (docs/status.md).
    public struct PrinterStatus {
        public let byte: Int?
        public let answered: Bool
        public let offline: Bool
        public let waitingForRecovery: Bool
        public let feedButton: Bool
        public let drawerPinHigh: Bool

        public init(byte: Int?) {
            self.byte = byte
            let b = byte ?? 0
            answered = byte != nil && b & 0x93 == 0x12
            offline = answered && b & 0x08 != 0
            waitingForRecovery = answered && b & 0x20 != 0
            feedButton = answered && b & 0x40 != 0
            drawerPinHigh = answered && b & 0x04 != 0
        }
    }

    /// The longest one run of the command can take on macOS, plus a second
    /// to start the process. auth and list answer from the system's lists;
    /// scan is the permission and its seconds. An LE print: reading the
    /// file, the search for an unknown device, the connect, notifications
    /// on, 10 s for each write request's confirmation (every 20 bytes of the
    /// file, the smallest chunk, and the status request; nothing with write
    /// commands), the status wait and the closing wait.
    public static func worstCase(command: String = "print", statusWaitMs: Int? = nil, size: Int = 0,
                                 channel: Int? = nil, transport: String = "classic", writeType: String? = nil,
                                 seconds: Int = defaultScanSeconds) -> TimeInterval {
        if command == "scan" { return 5 + TimeInterval(seconds) + startSeconds }
        guard command == "print" else { return 5 + startSeconds }
        let statusWait = Double(max(statusWaitMs ?? 3000, 200)) / 1000
        if transport == "le" {
            let writes = Double(max(1, (size + 19) / 20) + 1)
            let each: TimeInterval = writeType == "command" ? 0 : 10
            let steps: TimeInterval = 5 + 5 + 10 + 10   // the file, the search, the connect, notifications on
            return steps + each * writes + statusWait + 0.8 + startSeconds
        }
        let sdp: TimeInterval = (channel ?? 0) > 0 ? 0 : 8
        let chunks = max(1, (size + 989) / 990)
        let writes = 10 * Double(chunks + 1)
        return 5 + 5.12 + sdp + 61.3 + writes + statusWait + 0.8 + startSeconds
    }

    /// What the reader and the waiter threads found, under one lock.
    final class RunState {
        private let lock = NSLock()
        private var data = Data()
        private var flooded = false
        private var readEnded = false
        private var exitStatus: Int32? = nil

        func append(_ bytes: UnsafeRawBufferPointer) -> Bool {
            lock.lock()
            defer { lock.unlock() }
            if data.count + bytes.count > VexloBtprint.maxOutput {
                flooded = true
                return false
            }
            data.append(contentsOf: bytes)
            return true
        }

        func endRead() { lock.lock(); readEnded = true; lock.unlock() }
        func exited(_ status: Int32) { lock.lock(); exitStatus = status; lock.unlock() }

        func snapshot() -> (data: Data, flooded: Bool, readEnded: Bool, exitStatus: Int32?) {
            lock.lock()
            defer { lock.unlock() }
            return (data, flooded, readEnded, exitStatus)
        }
    }

    /// Runs the tool once; returns its result when "ok" is true, throws
    /// PrintError otherwise.
    public static func run(_ arguments: [String], timeout: TimeInterval? = nil) throws -> [String: Any] {
        let limit = timeout ?? worstCase(command: arguments.first ?? "", seconds: scanSeconds(arguments))
        var fds: [Int32] = [-1, -1]
        guard pipe(&fds) == 0 else {
            throw PrintError(code: "TOOL_NO_OUTPUT", detail: "pipe: \(String(cString: strerror(errno)))")
        }
        let readEnd = fds[0]
        let writeEnd = fds[1]

        var actions: posix_spawn_file_actions_t? = nil
        posix_spawn_file_actions_init(&actions)
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0)
        posix_spawn_file_actions_adddup2(&actions, writeEnd, 1)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0)
        var attributes: posix_spawnattr_t? = nil
        posix_spawnattr_init(&attributes)
        // A process group of its own (its id is the tool's), and no
        // descriptor of the app's but those named above.
        posix_spawnattr_setflags(&attributes, Int16(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_CLOEXEC_DEFAULT))
        posix_spawnattr_setpgroup(&attributes, 0)

        let path = toolURL.path
        let argv: [UnsafeMutablePointer<CChar>?] = ([path] + arguments).map { strdup($0) } + [nil]
        let envp: [UnsafeMutablePointer<CChar>?] =
            ProcessInfo.processInfo.environment.map { strdup("\($0.key)=\($0.value)") } + [nil]
        var spawnedPid: pid_t = 0
        let spawned = posix_spawn(&spawnedPid, path, &actions, &attributes, argv, envp)
        argv.forEach { free($0) }
        envp.forEach { free($0) }
        posix_spawn_file_actions_destroy(&actions)
        posix_spawnattr_destroy(&attributes)
        close(writeEnd)
        guard spawned == 0 else {
            close(readEnd)
            throw PrintError(code: "TOOL_MISSING", detail: "\(path): \(String(cString: strerror(spawned)))")
        }

        let pid = spawnedPid
        let state = RunState()
        let woken = DispatchSemaphore(value: 0)
        DispatchQueue.global().async {
            var buffer = [UInt8](repeating: 0, count: 65536)
            while true {
                let count = buffer.withUnsafeMutableBytes { read(readEnd, $0.baseAddress, $0.count) }
                if count < 0 && errno == EINTR { continue }
                if count <= 0 { break }
                let kept = buffer.withUnsafeBytes { state.append(UnsafeRawBufferPointer(rebasing: $0[0..<count])) }
                if !kept { break }
            }
            close(readEnd)
            state.endRead()
            woken.signal()
        }
        DispatchQueue.global().async {
            var status: Int32 = 0
            while waitpid(pid, &status, 0) < 0 && errno == EINTR {}
            state.exited(status)
            woken.signal()
        }

        let deadline = DispatchTime.now() + limit
        var graceEnd: DispatchTime? = nil
        while true {
            let now = state.snapshot()
            if now.flooded {
                kill(-pid, SIGKILL)
                throw PrintError(code: "TOOL_BAD_OUTPUT", detail: "more than \(maxOutput) bytes of output")
            }
            if now.exitStatus != nil && now.readEnded { break }
            if now.exitStatus != nil && graceEnd == nil { graceEnd = .now() + pipeGrace }
            let until = graceEnd.map { min($0, deadline) } ?? deadline
            if woken.wait(timeout: until) == .timedOut {
                if let graceEnd = graceEnd, graceEnd <= deadline {
                    // The tool has ended, but a process it started holds
                    // its output open: end the group and read what came.
                    kill(-pid, SIGKILL)
                    _ = woken.wait(timeout: .now() + 1)
                    break
                }
                kill(-pid, SIGKILL)
                throw PrintError(code: "TOOL_TIMEOUT", detail: "no result after \(limit) s")
            }
        }
        let end = state.snapshot()
        return try readLine(end.data, arguments: arguments, exitStatus: end.exitStatus ?? 0)
    }

    static func isBool(_ value: Any?) -> Bool {
        guard let number = value as? NSNumber else { return false }
        return CFGetTypeID(number) == CFBooleanGetTypeID()
    }

    static func isInt(_ value: Any?) -> Bool {
        guard let number = value as? NSNumber, !isBool(number) else { return false }
        return !CFNumberIsFloatType(number as CFNumber)
    }

    /// The seconds of a scan's arguments; the longest when they name no
    /// whole number (the tool refuses those at once).
    static func scanSeconds(_ arguments: [String]) -> Int {
        if arguments.count == 3, arguments[1] == "--seconds", !arguments[2].isEmpty,
           arguments[2].allSatisfy({ $0.isASCII && $0.isNumber }), let seconds = Int(arguments[2]) {
            return seconds
        }
        return arguments.count <= 1 ? defaultScanSeconds : longestScanSeconds
    }

    /// The value of a key and value option of print (after the file).
    static func option(_ arguments: [String], _ key: String) -> String? {
        var index = 3
        while index + 1 < arguments.count {
            if arguments[index] == key { return arguments[index + 1] }
            index += 2
        }
        return nil
    }

    /// The first member the command always writes that the line lacks, or
    /// has with the wrong type; nil when all are there.
    static func missingMember(_ arguments: [String], _ result: [String: Any], ok: Bool) -> String? {
        guard ok else {
            guard let error = result["error"] as? String, !error.isEmpty else { return "error" }
            if result["detail"] != nil && !(result["detail"] is String) { return "detail" }
            return nil
        }
        switch arguments.first ?? "" {
        case "auth":
            return result["authorization"] is String ? nil : "authorization"
        case "list":
            guard result["authorization"] is String else { return "authorization" }
            guard let devices = result["devices"] as? [Any] else { return "devices" }
            for (index, element) in devices.enumerated() {
                guard let device = element as? [String: Any] else { return "devices[\(index)]" }
                for key in ["address", "name"] where !(device[key] is String) { return "devices[\(index)].\(key)" }
                for key in ["connected", "printer"] where !isBool(device[key]) { return "devices[\(index)].\(key)" }
                if !isInt(device["channel"]) { return "devices[\(index)].channel" }
            }
            return nil
        case "scan":
            guard result["authorization"] is String else { return "authorization" }
            guard let devices = result["devices"] as? [Any] else { return "devices" }
            for (index, element) in devices.enumerated() {
                guard let device = element as? [String: Any] else { return "devices[\(index)]" }
                for key in ["address", "addressType", "name"] where !(device[key] is String) { return "devices[\(index)].\(key)" }
                if !isBool(device["printer"]) { return "devices[\(index)].printer" }
                guard let services = device["services"] as? [Any], services.allSatisfy({ $0 is String }) else {
                    return "devices[\(index)].services"
                }
                if device["rssi"] != nil && !isInt(device["rssi"]) { return "devices[\(index)].rssi" }
            }
            return nil
        case "print":
            // An LE print (--transport le) has no channel, and names its
            // transport, service and write type.
            let le = option(arguments, "--transport") == "le"
            let strings = ["address", "name"] + (le ? ["transport", "service", "writeType"] : [])
            for key in strings where !(result[key] is String) { return key }
            let ints = ["bytes", "mtu", "connectMs", "channelMs", "writeMs", "ms"]
            for key in (le ? ints : ints + ["channel"]) where !isInt(result[key]) { return key }
            if let status = result["status"] {
                guard isInt(status), let byte = status as? Int, (0...255).contains(byte) else { return "status" }
            }
            return nil
        default:
            return nil
        }
    }

    static func readLine(_ data: Data, arguments: [String], exitStatus: Int32) throws -> [String: Any] {
        guard !data.isEmpty else {
            let signal = exitStatus & 0x7f
            let how = signal != 0 && signal != 0x7f ? "signal \(signal)" : "status \((exitStatus >> 8) & 0xff)"
            throw PrintError(code: "TOOL_NO_OUTPUT", detail: "exit \(how)")
        }
        let text = String(decoding: data.prefix(200), as: UTF8.self)
        guard data.last == 0x0A, data.firstIndex(of: 0x0A) == data.index(before: data.endIndex) else {
            throw PrintError(code: "TOOL_BAD_OUTPUT", detail: "not one line: \(text)")
        }
        guard String(data: data, encoding: .utf8) != nil,
              let result = (try? JSONSerialization.jsonObject(with: data)) as? [String: Any],
              isBool(result["ok"]), let ok = result["ok"] as? Bool else {
            throw PrintError(code: "TOOL_BAD_OUTPUT", detail: "not a result: \(text)")
        }
        if let missing = missingMember(arguments, result, ok: ok) {
            throw PrintError(code: "TOOL_BAD_OUTPUT", detail: "missing or wrong member \(missing): \(text)")
        }
        guard ok else {
            throw PrintError(code: result["error"] as? String ?? "", detail: result["detail"] as? String ?? "", result: result)
        }
        return result
    }

    /// The Bluetooth permission: notDetermined, restricted, denied, allowed or unknown.
    public static func auth() throws -> String {
        try run(["auth"])["authorization"] as? String ?? "unknown"
    }

    /// The paired devices that could be printers: address, channel, connected, name, printer.
    public static func listPrinters() throws -> [[String: Any]] {
        try run(["list"])["devices"] as? [[String: Any]] ?? []
    }

    /// The Bluetooth Low Energy devices that advertised during a scan of
    /// `seconds` (a whole number from 1 to 30): address, addressType, name,
    /// printer, services and, when the system gives it, rssi (docs/le.md).
    public static func scan(seconds: Int = defaultScanSeconds, timeout: TimeInterval? = nil) throws -> [[String: Any]] {
        try run(["scan", "--seconds", String(seconds)], timeout: timeout)["devices"] as? [[String: Any]] ?? []
    }

    /// Prints the prepared ESC/POS file at path; returns the result line.
    /// transport "le" prints over Bluetooth Low Energy (no channel then);
    /// writeType "request" or "command" chooses its writes (docs/le.md).
    public static func printFile(address: String, path: String, channel: Int? = nil, statusWaitMs: Int? = nil,
                                 transport: String = "classic", writeType: String? = nil,
                                 timeout: TimeInterval? = nil) throws -> [String: Any] {
        if transport == "le" && channel != nil { throw PrintError(code: "BAD_ARGS", detail: leChannelRefused) }
        var arguments = ["print", address, path]
        if let channel = channel { arguments += ["--channel", String(channel)] }
        if transport != "classic" { arguments += ["--transport", transport] }
        if let writeType = writeType { arguments += ["--write-type", writeType] }
        if let statusWaitMs = statusWaitMs { arguments += ["--status-wait", String(statusWaitMs)] }
        // The file's size counts its chunks; the tool reports a missing file itself.
        let attributes = try? FileManager.default.attributesOfItem(atPath: path)
        let size = (attributes?[.size] as? NSNumber)?.intValue ?? 0
        return try run(arguments, timeout: timeout ?? worstCase(command: "print", statusWaitMs: statusWaitMs, size: size,
                                                                channel: channel, transport: transport, writeType: writeType))
    }
}

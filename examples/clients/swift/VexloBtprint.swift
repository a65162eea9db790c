// Calling vexlo-btprint from a macOS app with Foundation's Process.
//
//     DispatchQueue.global(qos: .userInitiated).async {
//         do {
//             let result = try VexloBtprint.printFile(address: "00:11:22:AA:BB:CC", path: receiptPath)
//             let status = VexloBtprint.PrinterStatus(byte: result["status"] as? Int)
//             if status.offline { /* tell the user to check paper and cover */ }
//         } catch let error as VexloBtprint.PrintError {
//             /* show error.userMessage; log error.code and error.detail */
//         }
//     }
//
// A run blocks until the tool ends, so call it off the main thread. The app
// that starts the tool is the one macOS asks for the Bluetooth permission:
// it must carry NSBluetoothAlwaysUsageDescription in its own Info.plist, or
// macOS ends the tool before it writes its line (a TOOL_NO_OUTPUT here).
//
// How long one run can take on macOS, from the bounds of the tool's waits
// and of the system's: about 97 s with the default status wait of 3 s (page
// timeout 5.12 s, SDP query 8 s, channel open up to 60 s, a write held up to
// the link supervision timeout of 20 s, status wait 3 s, closing wait 0.8 s).
// A printer that is there and answers takes one to two seconds. The default
// timeout is that worst case; pass your own to fail sooner.

import Foundation

public enum VexloBtprint {
    /// The tool inside the app bundle (Contents/Helpers or Contents/MacOS), else the usual install place.
    public static var toolURL: URL =
        Bundle.main.url(forAuxiliaryExecutable: "vexlo-btprint") ?? URL(fileURLWithPath: "/usr/local/bin/vexlo-btprint")

    /// What to tell the user for each error code, the tool's and this file's.
    public static let messages: [String: String] = [
        "BAD_ARGS": "The print helper was called wrongly. Please report this.",
        "BT_PERMISSION_DENIED": "This app may not use Bluetooth. Allow it in System Settings › Privacy & Security › Bluetooth.",
        "BT_FILE": "The receipt could not be read for printing.",
        "BT_BAD_ADDRESS": "The printer's address is not valid. Choose the printer again.",
        "BT_NOT_PAIRED": "The printer is not paired with this Mac. Pair it in the Bluetooth settings.",
        "BT_CONNECT_FAIL": "The printer cannot be reached. Check that it is switched on and nearby.",
        "BT_CHANNEL_FAIL": "The printer did not accept the connection. It may be busy with another device; try again.",
        "BT_WRITE_FAIL": "The connection to the printer broke off during printing. The receipt may be incomplete.",
        "JSON": "The print helper could not report its result.",
        "TOOL_MISSING": "The print helper is not installed.",
        "TOOL_TIMEOUT": "The printer did not finish in time.",
        "TOOL_NO_OUTPUT": "The print helper ended without a result.",
        "TOOL_BAD_OUTPUT": "The print helper gave a result that cannot be read.",
    ]

    /// A run that did not succeed: the tool's error code or one of the TOOL_ codes above.
    public struct PrintError: Error {
        public let code: String
        public let detail: String
        public let result: [String: Any]
        public var userMessage: String { messages[code] ?? "Printing failed (\(code))." }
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

    /// The longest one run can take on macOS, plus a second to start the process.
    public static func worstCase(statusWaitMs: Int = 3000) -> TimeInterval {
        5.12 + 8 + 60 + 20 + Double(max(statusWaitMs, 200)) / 1000 + 0.8 + 1
    }

    /// Runs the tool once; returns its result when "ok" is true, throws PrintError otherwise.
    public static func run(_ arguments: [String], timeout: TimeInterval = worstCase()) throws -> [String: Any] {
        let process = Process()
        process.executableURL = toolURL
        process.arguments = arguments
        let stdout = Pipe()
        process.standardOutput = stdout
        process.standardError = FileHandle.nullDevice
        process.standardInput = FileHandle.nullDevice
        let ended = DispatchSemaphore(value: 0)
        process.terminationHandler = { _ in ended.signal() }
        do {
            try process.run()
        } catch {
            throw PrintError(code: "TOOL_MISSING", detail: "\(error)", result: [:])
        }
        // Read while the tool runs, so that a full pipe cannot hold it up.
        var data = Data()
        let read = DispatchSemaphore(value: 0)
        DispatchQueue.global().async {
            data = stdout.fileHandleForReading.readDataToEndOfFile()
            read.signal()
        }
        if ended.wait(timeout: .now() + timeout) == .timedOut {
            kill(process.processIdentifier, SIGKILL)
            _ = read.wait(timeout: .now() + 1)
            throw PrintError(code: "TOOL_TIMEOUT", detail: "no result after \(timeout) s", result: [:])
        }
        read.wait()
        return try readLine(data, process: process)
    }

    static func readLine(_ data: Data, process: Process) throws -> [String: Any] {
        guard !data.isEmpty else {
            let how = process.terminationReason == .uncaughtSignal ? "signal" : "status"
            throw PrintError(code: "TOOL_NO_OUTPUT", detail: "exit \(how) \(process.terminationStatus)", result: [:])
        }
        let text = String(decoding: data.prefix(200), as: UTF8.self)
        guard data.last == 0x0A, data.firstIndex(of: 0x0A) == data.index(before: data.endIndex) else {
            throw PrintError(code: "TOOL_BAD_OUTPUT", detail: "not one line: \(text)", result: [:])
        }
        guard let result = (try? JSONSerialization.jsonObject(with: data)) as? [String: Any],
              let ok = result["ok"] as? Bool else {
            throw PrintError(code: "TOOL_BAD_OUTPUT", detail: "not a result: \(text)", result: [:])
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

    /// Prints the prepared ESC/POS file at path; returns the result line.
    public static func printFile(address: String, path: String, channel: Int? = nil, statusWaitMs: Int? = nil,
                                 timeout: TimeInterval? = nil) throws -> [String: Any] {
        var arguments = ["print", address, path]
        if let channel = channel { arguments += ["--channel", String(channel)] }
        if let statusWaitMs = statusWaitMs { arguments += ["--status-wait", String(statusWaitMs)] }
        return try run(arguments, timeout: timeout ?? worstCase(statusWaitMs: statusWaitMs ?? 3000))
    }
}

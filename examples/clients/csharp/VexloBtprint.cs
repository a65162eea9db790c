// Calling vexlo-btprint.exe from a Windows application (.NET 6 or later),
// with nothing but System.Diagnostics.Process and System.Text.Json.
//
//     try
//     {
//         JsonElement result = await VexloBtprint.PrintFileAsync("00:11:22:AA:BB:CC", receiptPath);
//         int? status = result.TryGetProperty("status", out var s) ? s.GetInt32() : null;
//         if (new PrinterStatus(status).Offline) { /* tell staff to check paper and cover */ }
//     }
//     catch (PrintException e)
//     {
//         ShowError(e.UserMessage);   // e.Cause, e.Retry, e.Code and e.Detail for the log
//     }
//
// Bluetooth Low Energy printers (docs/le.md): ScanAsync() gives the devices
// that advertise, and PrintFileAsync(address, path, transport: "le") prints
// to one (writeType: "request" or "command" to choose its writes). A channel
// with transport "le" is refused before the tool runs, as the tool would
// refuse it (BAD_ARGS). Today the tool on Windows answers both with BAD_ARGS
// "LE printing is not available on this system yet".
//
// Each call runs the tool once and reads the one JSON line it writes. The
// tool always exits with status 0 and tells failure in the line; this class
// turns a failed line into a PrintException, with the cause from
// docs/errors.md and a message for staff, and so it does with what the tool
// cannot report itself: no tool, no line, a line that is not JSON or lacks a
// member its command always writes, more output than any line can be, a run
// that does not end.
//
// What it guarantees:
// - The tool starts hidden: no console window for each job
//   (CreateNoWindow, UseShellExecute = false), with standard input closed.
// - Its standard output is read as bytes and decoded as UTF-8 (the Korean
//   details), never in the console's code page.
// - A call ends within its timeout, plus a moment to end the process: on the
//   timeout and on a flood, the tool's whole process tree is killed
//   (Process.Kill(entireProcessTree: true)); when the tool has ended but a
//   process it started still holds its output open, that tree is killed too
//   as far as Windows still knows it, and the output is read no further.
// - At most MaxOutput bytes of standard output and MaxStderr of standard
//   error are kept in memory.
// - The channel, status-wait, transport, write-type and scan-seconds
//   arguments reach the tool as given.
//
// How long one run of print can take on Windows, from the bounds of the
// tool's waits (README "Calling it from an application", docs/windows.md):
// reading the file 5 s, the SDP query 8 s (none with a channel above 0), the
// channel 10 s with the paging in it, 10 s for each chunk of up to 990 bytes
// and for the status request, the status wait (3 s by default, at least
// 0.2 s), the closing wait 0.8 s and the lingering close 5 s: about 52 s for
// a short receipt. The default timeout is that worst case plus a second to
// start the process; pass your own to fail sooner.
//
// Over LE, from the tool's own bounds (docs/le.md), for one chunk of 20
// bytes (the smallest the tool writes, at ATT MTU 23: a caller cannot know
// the printer's MTU) and the default status wait: about 54 s (reading the
// file 5 s, the search for an unknown device 5 s, connect 10 s,
// notifications on 10 s, 10 s for the confirmation of each chunk and of the
// status request, status wait 3 s, closing wait 0.8 s); each further 20
// bytes add 10 s, nothing with write commands. ScanAsync: the permission 5 s
// and its seconds, about 10 s by default.

#nullable enable

using System;
using System.Collections.Generic;
using System.ComponentModel;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Text;
using System.Text.Json;
using System.Text.RegularExpressions;
using System.Threading;
using System.Threading.Tasks;

namespace Vexlo
{
    /// <summary>A cause of docs/errors.md: a message for staff and whether to
    /// try again ("no", "after-check", "yes" or "ask").</summary>
    public sealed record Cause(string Message, string Retry);

    /// <summary>A run that did not succeed: the tool's error code or one of
    /// the TOOL_ codes, its cause, a message for staff and whether to try
    /// again; Result is the tool's whole line when there was one.</summary>
    public sealed class PrintException : Exception
    {
        public string Code { get; }
        public string Detail { get; }
        public JsonElement? Result { get; }
        public string Cause { get; }
        public string UserMessage => VexloBtprint.Causes[Cause].Message;
        public string Retry => VexloBtprint.Causes[Cause].Retry;

        public PrintException(string code, string detail = "", JsonElement? result = null)
            : base(detail.Length > 0 ? code + ": " + detail : code)
        {
            Code = code;
            Detail = detail;
            Result = result;
            Cause = VexloBtprint.Explain(code, detail, result);
        }
    }

    /// <summary>The printer's answer to DLE EOT 1 (docs/status.md).</summary>
    public readonly struct PrinterStatus
    {
        public int? Byte { get; }
        public bool Answered { get; }
        public bool Offline { get; }
        public bool WaitingForRecovery { get; }
        public bool FeedButton { get; }
        public bool DrawerPinHigh { get; }

        public PrinterStatus(int? value)
        {
            Byte = value;
            int b = value ?? 0;
            Answered = value.HasValue && (b & 0x93) == 0x12;
            Offline = Answered && (b & 0x08) != 0;
            WaitingForRecovery = Answered && (b & 0x20) != 0;
            FeedButton = Answered && (b & 0x40) != 0;
            DrawerPinHigh = Answered && (b & 0x04) != 0;
        }
    }

    /// <summary>A detail of a step that talks to the printer (docs/errors.md).</summary>
    public sealed record Detail(string Operation, int? Channel, string Status, string? Cause, long? Offset, long? Size);

    public static class VexloBtprint
    {
        /// <summary>The tool beside the application, else the one on PATH.</summary>
        public static string ToolPath { get; set; } = DefaultToolPath();

        public const int MaxOutput = 4 * 1024 * 1024;
        public const int MaxStderr = 64 * 1024;
        static readonly TimeSpan PipeGrace = TimeSpan.FromMilliseconds(500);
        const double StartSeconds = 1;
        public const int DefaultScanSeconds = 5;
        const int LongestScanSeconds = 30;
        const string LeChannelRefused = "--channel is for --transport classic only";

        static string DefaultToolPath()
        {
            string beside = Path.Combine(AppContext.BaseDirectory, "vexlo-btprint.exe");
            return File.Exists(beside) ? beside : "vexlo-btprint.exe";
        }

        public static readonly IReadOnlyDictionary<string, Cause> Causes = new Dictionary<string, Cause>
        {
            ["bad-args"] = new("The printing helper was called wrongly. Please report this.", "no"),
            ["permission"] = new("This app may not use Bluetooth. Allow it in the system's Bluetooth privacy settings.", "after-check"),
            ["bluetooth-blocked"] = new("Bluetooth is switched off by a hardware switch or key on this computer.", "after-check"),
            ["file"] = new("The receipt could not be prepared for printing. Please report this.", "no"),
            ["bad-address"] = new("The printer's address is not valid. Choose the printer again.", "no"),
            ["not-paired"] = new("The printer is not paired with this computer. Pair it in the Bluetooth settings.", "after-check"),
            ["bluetooth-unavailable"] = new("Bluetooth is off or not working on this computer. Turn Bluetooth on, then print again.", "after-check"),
            ["bluetooth-refused"] = new("This computer does not let the app use Bluetooth. Ask the administrator.", "after-check"),
            ["no-bluetooth"] = new("This computer has no Bluetooth.", "no"),
            ["printer-unreachable"] = new("The printer cannot be reached. Check that it is switched on and nearby, then print again.", "after-check"),
            ["printer-busy"] = new("The printer is busy with another device. Wait a moment, then print again.", "yes"),
            ["printer-hung-up"] = new("The printer ended the connection. Print again.", "yes"),
            ["no-print-service"] = new("The printer did not accept the print connection. Switch the printer off and on, then print again.", "after-check"),
            ["printer-refused"] = new("The printer refused this computer. Pair the printer again.", "after-check"),
            ["bad-channel"] = new("The printer's settings in this app are wrong. Please report this.", "no"),
            ["channel-failed"] = new("The printer did not accept the connection. Check the printer, then print again.", "after-check"),
            ["use-classic"] = new("This printer is reached over Classic Bluetooth on this computer. Choose Classic for it in the app, then print again.", "after-check"),
            ["write-type-refused"] = new("The printer does not take this kind of write. Nothing was printed. Please report this.", "no"),
            ["link-lost"] = new("The connection to the printer broke off during printing. The receipt may be incomplete: "
                                + "check the printer and the receipt before printing again.", "ask"),
            ["interrupted"] = new("Printing was stopped on this computer before it finished. Check whether the receipt printed.", "ask"),
            ["tool-json"] = new("The printing helper could not report its result. Check whether the receipt printed.", "ask"),
            ["tool-missing"] = new("The printing helper is not installed. Please report this.", "no"),
            ["tool-timeout"] = new("The printer did not answer in time. Check whether the receipt printed.", "ask"),
            ["tool-no-output"] = new("The printing helper stopped without a result. Please report this.", "ask"),
            ["tool-bad-output"] = new("The printing helper gave a result that cannot be read. Please report this.", "ask"),
            ["unknown"] = new("Printing failed. Please report this.", "ask"),
        };

        static readonly Dictionary<string, string> ChannelCauses = new()
        {
            ["0xe00002d5"] = "printer-busy", ["0xe00002f0"] = "no-print-service", ["0xe00002d6"] = "printer-unreachable",
            ["0xe00002c0"] = "printer-unreachable", ["0xe00002cd"] = "printer-hung-up", ["0xe00002d7"] = "bluetooth-unavailable",
            ["0xe00002c1"] = "printer-refused", ["0xe00002c2"] = "bad-channel",
        };
        // What the Linux tool adds to an LE connect refused for a dual-mode printer.
        const string UseClassic = "use --transport classic";
        static readonly Dictionary<string, string> ConnectCauses = new()
        {
            ["0xe00002d7"] = "bluetooth-unavailable", ["0xe00002c1"] = "bluetooth-refused", ["0xe00002c7"] = "no-bluetooth",
        };
        static readonly Dictionary<string, string> FixedCauses = new()
        {
            ["BAD_ARGS"] = "bad-args", ["BT_FILE"] = "file", ["BT_BAD_ADDRESS"] = "bad-address",
            ["BT_NOT_PAIRED"] = "not-paired", ["BT_NOT_FOUND"] = "printer-unreachable", ["BT_WRITE_FAIL"] = "link-lost", ["JSON"] = "tool-json",
            ["TOOL_MISSING"] = "tool-missing", ["TOOL_TIMEOUT"] = "tool-timeout",
            ["TOOL_NO_OUTPUT"] = "tool-no-output", ["TOOL_BAD_OUTPUT"] = "tool-bad-output",
        };

        static readonly Regex DetailPattern = new(
            @"^([A-Za-z][A-Za-z0-9_.]*)(?:\(([0-9]+)\))? (0x[0-9a-f]{8})(?: \(([^()]*)\))?(?: at ([0-9]+)/([0-9]+))?$",
            RegexOptions.CultureInvariant);
        static readonly Regex SignalPattern = new(@"\bSIG(TERM|INT|HUP)\b", RegexOptions.CultureInvariant);

        public static Detail? ParseDetail(string detail)
        {
            Match m = DetailPattern.Match(detail);
            if (!m.Success) return null;
            int? channel = m.Groups[2].Success ? int.Parse(m.Groups[2].Value) : null;
            long? offset = m.Groups[5].Success ? long.Parse(m.Groups[5].Value) : null;
            long? size = m.Groups[6].Success ? long.Parse(m.Groups[6].Value) : null;
            return new Detail(m.Groups[1].Value, channel, m.Groups[3].Value,
                              m.Groups[4].Success ? m.Groups[4].Value : null, offset, size);
        }

        /// <summary>The cause (a key of Causes) of a failure with this code and detail.</summary>
        public static string Explain(string code, string detail, JsonElement? result)
        {
            if (SignalPattern.IsMatch(detail)) return "interrupted";
            Detail? parsed = ParseDetail(detail);
            string status = parsed?.Status ?? "";
            switch (code)
            {
                case "BT_PERMISSION_DENIED":
                    return StringMember(result, "authorization") == "restricted" ? "bluetooth-blocked" : "permission";
                case "BT_CONNECT_FAIL":
                    // "connect" is the LE print's connection, "openConnection" the Classic one.
                    if (parsed != null && parsed.Operation != "openConnection" && parsed.Operation != "connect")
                        return "bluetooth-unavailable";
                    if (parsed != null && parsed.Operation == "connect" && (parsed.Cause ?? "").Contains(UseClassic))
                        return "use-classic";
                    return ConnectCauses.TryGetValue(status, out var connect) ? connect : "printer-unreachable";
                case "BT_WRITE_FAIL" when parsed != null && parsed.Operation == "writeValue" && status == "0xe00002c7":
                    // An LE write type the printer's characteristic does not allow.
                    return "write-type-refused";
                case "BT_CHANNEL_FAIL":
                    return ChannelCauses.TryGetValue(status, out var channel) ? channel : "channel-failed";
                default:
                    return FixedCauses.TryGetValue(code, out var fixedCause) ? fixedCause : "unknown";
            }
        }

        static string? StringMember(JsonElement? element, string name) =>
            element is { ValueKind: JsonValueKind.Object } e && e.TryGetProperty(name, out var v)
                && v.ValueKind == JsonValueKind.String ? v.GetString() : null;

        /// <summary>The longest one run of the command can take on Windows,
        /// plus a second to start the process. scan: the permission and its
        /// seconds. An LE print: reading the file, the search for an unknown
        /// device, the connect, notifications on, 10 s for each write
        /// request's confirmation (every 20 bytes of the file, the smallest
        /// chunk, and the status request; nothing with write commands), the
        /// status wait and the closing wait.</summary>
        public static double WorstCaseSeconds(string command = "print", int? statusWaitMs = null, long size = 0, int? channel = null,
                                              string transport = "classic", string? writeType = null, int seconds = DefaultScanSeconds)
        {
            if (command == "scan") return 5 + seconds + StartSeconds;
            if (command != "print") return 5 + StartSeconds;
            double statusWait = Math.Max(statusWaitMs ?? 3000, 200) / 1000.0;
            if (transport == "le")
            {
                long writes = Math.Max(1, (size + 19) / 20) + 1;
                double each = writeType == "command" ? 0 : 10;
                return 5 + 5 + 10 + 10 + each * writes + statusWait + 0.8 + StartSeconds;
            }
            double sdp = (channel ?? 0) > 0 ? 0 : 8;
            long chunks = Math.Max(1, (size + 989) / 990);
            return 5 + sdp + 10 + 10 * (chunks + 1) + statusWait + 0.8 + 5 + StartSeconds;
        }

        /// <summary>Reads a stream to its end on its own task, keeping at most
        /// `cap` bytes; past that it marks a flood and stops.</summary>
        sealed class CappedReader
        {
            readonly object gate = new();
            readonly MemoryStream data = new();
            bool flooded;
            public readonly TaskCompletionSource Flood = new(TaskCreationOptions.RunContinuationsAsynchronously);
            public readonly Task Completion;

            public CappedReader(Stream stream, int cap, bool drainPastCap)
            {
                Completion = Task.Run(async () =>
                {
                    var buffer = new byte[65536];
                    try
                    {
                        int n;
                        while ((n = await stream.ReadAsync(buffer.AsMemory()).ConfigureAwait(false)) > 0)
                        {
                            lock (gate)
                            {
                                int room = (int)Math.Max(0, cap - data.Length);
                                data.Write(buffer, 0, Math.Min(room, n));
                                if (n > room && !flooded)
                                {
                                    flooded = true;
                                    Flood.TrySetResult();
                                }
                            }
                            if (flooded && !drainPastCap) return;
                        }
                    }
                    catch (IOException) { }
                    catch (ObjectDisposedException) { }
                });
            }

            public (byte[] Data, bool Flooded) Snapshot()
            {
                lock (gate) return (data.ToArray(), flooded);
            }
        }

        static void KillTree(Process process)
        {
            try { process.Kill(entireProcessTree: true); }
            catch (InvalidOperationException) { }   // it has exited
            catch (Win32Exception) { }              // it is exiting
        }

        /// <summary>Runs the tool once; returns its result when "ok" is true,
        /// throws PrintException otherwise.</summary>
        public static async Task<JsonElement> RunAsync(IReadOnlyList<string> arguments, TimeSpan? timeout = null,
                                                       CancellationToken cancel = default)
        {
            TimeSpan limit = timeout ?? TimeSpan.FromSeconds(WorstCaseSeconds(arguments.Count > 0 ? arguments[0] : "",
                                                                              seconds: ScanSeconds(arguments)));
            var info = new ProcessStartInfo(ToolPath)
            {
                UseShellExecute = false,
                CreateNoWindow = true,
                WindowStyle = ProcessWindowStyle.Hidden,
                RedirectStandardInput = true,
                RedirectStandardOutput = true,
                RedirectStandardError = true,
                StandardOutputEncoding = new UTF8Encoding(false),
                StandardErrorEncoding = new UTF8Encoding(false),
            };
            foreach (string a in arguments) info.ArgumentList.Add(a);

            using var process = new Process { StartInfo = info };
            try
            {
                process.Start();
            }
            catch (Win32Exception e)
            {
                throw new PrintException("TOOL_MISSING", e.Message);
            }
            process.StandardInput.Close();
            var output = new CappedReader(process.StandardOutput.BaseStream, MaxOutput, drainPastCap: false);
            var errors = new CappedReader(process.StandardError.BaseStream, MaxStderr, drainPastCap: true);

            using var stop = CancellationTokenSource.CreateLinkedTokenSource(cancel);
            Task deadline = Task.Delay(limit, stop.Token);
            Task exited = process.WaitForExitAsync(CancellationToken.None);
            try
            {
                Task first = await Task.WhenAny(output.Flood.Task, exited, deadline).ConfigureAwait(false);
                if (first == deadline)
                {
                    KillTree(process);
                    cancel.ThrowIfCancellationRequested();
                    throw new PrintException("TOOL_TIMEOUT", $"no result after {limit.TotalSeconds} s");
                }
                if (first == output.Flood.Task)
                {
                    KillTree(process);
                    throw new PrintException("TOOL_BAD_OUTPUT", $"more than {MaxOutput} bytes of output");
                }
                // The tool has ended; its output closes with it unless a
                // process it started holds it open.
                if (await Task.WhenAny(output.Completion, Task.Delay(PipeGrace)).ConfigureAwait(false) != output.Completion)
                {
                    KillTree(process);
                }
            }
            finally
            {
                stop.Cancel();
            }

            var (data, flooded) = output.Snapshot();
            if (flooded) throw new PrintException("TOOL_BAD_OUTPUT", $"more than {MaxOutput} bytes of output");
            return ReadLine(arguments, data, process.ExitCode, Encoding.UTF8.GetString(errors.Snapshot().Data).Trim());
        }

        static bool IsInt(JsonElement e) => e.ValueKind == JsonValueKind.Number && e.TryGetInt64(out _);
        static bool IsBool(JsonElement e) => e.ValueKind is JsonValueKind.True or JsonValueKind.False;
        static bool Has(JsonElement o, string name, Func<JsonElement, bool> kind) => o.TryGetProperty(name, out var v) && kind(v);
        static bool IsString(JsonElement e) => e.ValueKind == JsonValueKind.String;

        /// <summary>The seconds of a scan's arguments; the longest when they
        /// name no whole number (the tool refuses those at once).</summary>
        static int ScanSeconds(IReadOnlyList<string> arguments)
        {
            if (arguments.Count == 3 && arguments[1] == "--seconds" && arguments[2].Length > 0
                && arguments[2].All(c => c >= '0' && c <= '9') && int.TryParse(arguments[2], out int seconds))
                return seconds;
            return arguments.Count <= 1 ? DefaultScanSeconds : LongestScanSeconds;
        }

        /// <summary>The value of a key and value option of print (after the file).</summary>
        static string? Option(IReadOnlyList<string> arguments, string key)
        {
            for (int i = 3; i + 1 < arguments.Count; i += 2)
                if (arguments[i] == key) return arguments[i + 1];
            return null;
        }

        /// <summary>The first member the command always writes that the line
        /// lacks, or has with the wrong type; null when all are there.</summary>
        static string? MissingMember(IReadOnlyList<string> arguments, JsonElement r, bool ok)
        {
            if (!ok)
            {
                if (!Has(r, "error", IsString) || r.GetProperty("error").GetString()!.Length == 0) return "error";
                if (r.TryGetProperty("detail", out var d) && !IsString(d)) return "detail";
                return null;
            }
            switch (arguments.Count > 0 ? arguments[0] : "")
            {
                case "auth":
                    return Has(r, "authorization", IsString) ? null : "authorization";
                case "list":
                    if (!Has(r, "authorization", IsString)) return "authorization";
                    if (!r.TryGetProperty("devices", out var devices) || devices.ValueKind != JsonValueKind.Array) return "devices";
                    int i = 0;
                    foreach (JsonElement d in devices.EnumerateArray())
                    {
                        if (d.ValueKind != JsonValueKind.Object) return $"devices[{i}]";
                        foreach (string key in new[] { "address", "name" }) if (!Has(d, key, IsString)) return $"devices[{i}].{key}";
                        foreach (string key in new[] { "connected", "printer" }) if (!Has(d, key, IsBool)) return $"devices[{i}].{key}";
                        if (!Has(d, "channel", IsInt)) return $"devices[{i}].channel";
                        i++;
                    }
                    return null;
                case "scan":
                    if (!Has(r, "authorization", IsString)) return "authorization";
                    if (!r.TryGetProperty("devices", out var found) || found.ValueKind != JsonValueKind.Array) return "devices";
                    int n = 0;
                    foreach (JsonElement d in found.EnumerateArray())
                    {
                        if (d.ValueKind != JsonValueKind.Object) return $"devices[{n}]";
                        foreach (string key in new[] { "address", "addressType", "name" }) if (!Has(d, key, IsString)) return $"devices[{n}].{key}";
                        if (!Has(d, "printer", IsBool)) return $"devices[{n}].printer";
                        if (!d.TryGetProperty("services", out var services) || services.ValueKind != JsonValueKind.Array
                            || services.EnumerateArray().Any(s => !IsString(s))) return $"devices[{n}].services";
                        if (d.TryGetProperty("rssi", out var rssi) && !IsInt(rssi)) return $"devices[{n}].rssi";
                        n++;
                    }
                    return null;
                case "print":
                    // An LE print (--transport le) has no channel, and names
                    // its transport, service and write type.
                    bool le = Option(arguments, "--transport") == "le";
                    foreach (string key in le ? new[] { "address", "name", "transport", "service", "writeType" } : new[] { "address", "name" })
                        if (!Has(r, key, IsString)) return key;
                    foreach (string key in new[] { "bytes", "channel", "mtu", "connectMs", "channelMs", "writeMs", "ms" })
                        if (!(le && key == "channel") && !Has(r, key, IsInt)) return key;
                    if (r.TryGetProperty("status", out var status)
                        && !(IsInt(status) && status.GetInt64() >= 0 && status.GetInt64() <= 255)) return "status";
                    return null;
                default:
                    return null;
            }
        }

        static JsonElement ReadLine(IReadOnlyList<string> arguments, byte[] data, int exitCode, string stderr)
        {
            if (data.Length == 0) throw new PrintException("TOOL_NO_OUTPUT", $"exit status {exitCode}, {stderr}");
            string shown = Encoding.UTF8.GetString(data, 0, Math.Min(data.Length, 200));
            if (data[^1] != (byte)'\n' || Array.IndexOf(data, (byte)'\n') != data.Length - 1)
                throw new PrintException("TOOL_BAD_OUTPUT", "not one line: " + shown);
            JsonElement r;
            try
            {
                string text = new UTF8Encoding(false, throwOnInvalidBytes: true).GetString(data);
                using JsonDocument document = JsonDocument.Parse(text);
                r = document.RootElement.Clone();
            }
            catch (Exception e) when (e is JsonException or DecoderFallbackException or ArgumentException)
            {
                throw new PrintException("TOOL_BAD_OUTPUT", "not JSON: " + shown);
            }
            if (r.ValueKind != JsonValueKind.Object || !Has(r, "ok", IsBool))
                throw new PrintException("TOOL_BAD_OUTPUT", "no \"ok\": " + shown);
            bool ok = r.GetProperty("ok").GetBoolean();
            string? missing = MissingMember(arguments, r, ok);
            if (missing != null) throw new PrintException("TOOL_BAD_OUTPUT", $"missing or wrong member {missing}: {shown}");
            if (!ok)
            {
                string detail = r.TryGetProperty("detail", out var d) ? d.GetString() ?? "" : "";
                throw new PrintException(r.GetProperty("error").GetString()!, detail, r);
            }
            return r;
        }

        /// <summary>The Bluetooth permission: Windows reports allowed or unknown.</summary>
        public static async Task<string> AuthAsync(CancellationToken cancel = default) =>
            (await RunAsync(new[] { "auth" }, null, cancel).ConfigureAwait(false)).GetProperty("authorization").GetString()!;

        /// <summary>The paired devices that could be printers: address, channel, connected, name, printer.</summary>
        public static async Task<JsonElement> ListPrintersAsync(CancellationToken cancel = default) =>
            (await RunAsync(new[] { "list" }, null, cancel).ConfigureAwait(false)).GetProperty("devices");

        /// <summary>The Bluetooth Low Energy devices that advertised during a
        /// scan of `seconds` (a whole number from 1 to 30): address,
        /// addressType, name, printer, services and, when the system gives
        /// it, rssi (docs/le.md).</summary>
        public static async Task<JsonElement> ScanAsync(int seconds = DefaultScanSeconds, TimeSpan? timeout = null,
                                                        CancellationToken cancel = default) =>
            (await RunAsync(new[] { "scan", "--seconds", seconds.ToString(System.Globalization.CultureInfo.InvariantCulture) },
                            timeout, cancel).ConfigureAwait(false)).GetProperty("devices");

        /// <summary>Prints the prepared ESC/POS file at path; returns the result
        /// line. transport "le" prints over Bluetooth Low Energy (no channel
        /// then); writeType "request" or "command" chooses its writes
        /// (docs/le.md).</summary>
        public static Task<JsonElement> PrintFileAsync(string address, string path, int? channel = null, int? statusWaitMs = null,
                                                       string transport = "classic", string? writeType = null,
                                                       TimeSpan? timeout = null, CancellationToken cancel = default)
        {
            if (transport == "le" && channel.HasValue)
                return Task.FromException<JsonElement>(new PrintException("BAD_ARGS", LeChannelRefused));
            var arguments = new List<string> { "print", address, path };
            if (channel.HasValue) arguments.AddRange(new[] { "--channel", channel.Value.ToString(System.Globalization.CultureInfo.InvariantCulture) });
            if (transport != "classic") arguments.AddRange(new[] { "--transport", transport });
            if (writeType != null) arguments.AddRange(new[] { "--write-type", writeType });
            if (statusWaitMs.HasValue) arguments.AddRange(new[] { "--status-wait", statusWaitMs.Value.ToString(System.Globalization.CultureInfo.InvariantCulture) });
            if (timeout == null)
            {
                long size = 0;
                try { size = new FileInfo(path).Length; } catch (Exception e) when (e is IOException or UnauthorizedAccessException or ArgumentException or NotSupportedException) { }
                timeout = TimeSpan.FromSeconds(WorstCaseSeconds("print", statusWaitMs, size, channel, transport, writeType));
            }
            return RunAsync(arguments, timeout, cancel);
        }
    }
}

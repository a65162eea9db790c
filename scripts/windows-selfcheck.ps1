# Tries vexlo-btprint.exe on this PC, in one command, for anyone with a
# Windows PC and no knowledge of the code. Nothing is built: it runs the
# executable as it was handed over.
#
#   powershell -ExecutionPolicy Bypass -File windows-selfcheck.ps1
#       auth and list, with the tool found next to this script, in the
#       current folder or in build\windows\bin
#   powershell -ExecutionPolicy Bypass -File windows-selfcheck.ps1 -Tool C:\pos\vexlo-btprint.exe
#   powershell -ExecutionPolicy Bypass -File windows-selfcheck.ps1 -Address 00:11:22:AA:BB:CC -PrintFile receipt.escpos
#       ... and print that file to that paired printer
#
# Each run is started the way a point-of-sale application must start it
# (docs/windows.md, "Starting it from an application"): no console window,
# standard output and error redirected, standard output read as UTF-8, a
# timeout of its own, and the whole process tree ended on it. Each run must
# exit with status 0 and write exactly one line, "\n" at its end and no
# "\r", that PowerShell's own JSON reader takes as one object.
#
# It ends with a short report, also written to vexlo-btprint-selfcheck.txt
# in the current folder: paste that into a bug report, with the checklist
# of docs/windows.md.
#
# Needs Windows PowerShell 5.1 (Windows 10 and 11 have it; Windows 7 and
# 8.1 get it with WMF 5.1). Exit status: 0 when every check passed, 1
# otherwise, 2 when it could not start.
[CmdletBinding()]
param(
  [string]$Tool = '',
  [string]$Address = '',
  [string]$PrintFile = ''
)

Set-StrictMode -Version 2.0
$ErrorActionPreference = 'Stop'

if (($Address -eq '') -ne ($PrintFile -eq '')) {
  [Console]::Error.WriteLine('usage: windows-selfcheck.ps1 [-Tool PATH] [-Address ADDRESS -PrintFile FILE]')
  exit 2
}
if ($PrintFile -ne '') {
  if (-not (Test-Path -LiteralPath $PrintFile -PathType Leaf)) {
    [Console]::Error.WriteLine("no file $PrintFile")
    exit 2
  }
  $PrintFile = (Resolve-Path -LiteralPath $PrintFile).ProviderPath
}

if ($Tool -eq '') {
  $candidates = @(
    (Join-Path $PSScriptRoot 'vexlo-btprint.exe'),
    (Join-Path (Get-Location).ProviderPath 'vexlo-btprint.exe'),
    (Join-Path $PSScriptRoot '..\build\windows\bin\vexlo-btprint.exe')
  )
  foreach ($candidate in $candidates) {
    if (Test-Path -LiteralPath $candidate -PathType Leaf) {
      $Tool = $candidate
      break
    }
  }
}
if ($Tool -eq '' -or -not (Test-Path -LiteralPath $Tool -PathType Leaf)) {
  [Console]::Error.WriteLine('vexlo-btprint.exe not found: pass -Tool PATH')
  exit 2
}
$Tool = (Resolve-Path -LiteralPath $Tool).ProviderPath

$report = Join-Path (Get-Location).ProviderPath 'vexlo-btprint-selfcheck.txt'
$utf8 = New-Object System.Text.UTF8Encoding($false)
[System.IO.File]::WriteAllText($report, '', $utf8)
$script:failures = 0

function Say([string]$text) {
  Write-Host $text
  [System.IO.File]::AppendAllText($report, $text + "`r`n", $utf8)
}

# PASS, WARN or FAIL, then what was checked.
function Verdict([string]$kind, [string]$text) {
  Say (('{0,-4} ' -f $kind.ToUpperInvariant()) + $text)
  if ($kind -eq 'fail') { $script:failures += 1 }
}

# One argument as CommandLineToArgvW reads it back: quoted, with the
# backslashes before a quote (and at the end) doubled.
function Quote-Argument([string]$argument) {
  if ($argument -ne '' -and $argument -notmatch '[\s"]') { return $argument }
  $quoted = '"'
  $backslashes = 0
  foreach ($c in $argument.ToCharArray()) {
    if ($c -eq '\') {
      $backslashes += 1
    } elseif ($c -eq '"') {
      $quoted += ('\' * (2 * $backslashes + 1)) + '"'
      $backslashes = 0
    } else {
      $quoted += ('\' * $backslashes) + $c
      $backslashes = 0
    }
  }
  return $quoted + ('\' * (2 * $backslashes)) + '"'
}

# One run of the tool as an application must make it. Gives the parsed
# object, or $null when the run broke the output contract (each break is
# reported).
function Run-Tool([int]$timeoutSeconds, [string[]]$arguments) {
  $line = ($arguments | ForEach-Object { Quote-Argument $_ }) -join ' '
  Say ('  > vexlo-btprint.exe ' + $line)
  $start = New-Object System.Diagnostics.ProcessStartInfo
  $start.FileName = $Tool
  $start.Arguments = $line
  $start.UseShellExecute = $false
  $start.CreateNoWindow = $true
  $start.RedirectStandardInput = $true
  $start.RedirectStandardOutput = $true
  $start.RedirectStandardError = $true
  $start.StandardOutputEncoding = $utf8
  $start.StandardErrorEncoding = $utf8
  $process = New-Object System.Diagnostics.Process
  $process.StartInfo = $start
  $clock = [System.Diagnostics.Stopwatch]::StartNew()
  try {
    [void]$process.Start()
  } catch {
    Verdict 'fail' ('the tool did not start: ' + $_.Exception.Message)
    return $null
  }
  $process.StandardInput.Close()
  # Both streams read at once, so that neither can fill and stall the tool.
  $outTask = $process.StandardOutput.ReadToEndAsync()
  $errTask = $process.StandardError.ReadToEndAsync()
  if (-not $process.WaitForExit($timeoutSeconds * 1000)) {
    # The whole tree: a child that kept the pipes open would keep the reads
    # waiting too.
    & taskkill.exe /T /F /PID $process.Id | Out-Null
    [void]$process.WaitForExit(5000)
    Verdict 'fail' ("no result within $timeoutSeconds s: the process tree was ended")
    return $null
  }
  $process.WaitForExit()
  [void]$outTask.Wait(5000)
  [void]$errTask.Wait(5000)
  $seconds = [Math]::Round($clock.Elapsed.TotalSeconds, 2)
  $out = ''
  $err = ''
  if ($outTask.IsCompleted) { $out = $outTask.Result }
  if ($errTask.IsCompleted) { $err = $errTask.Result }
  $status = $process.ExitCode
  Say ('    ' + $out.TrimEnd("`n"))
  Say ("    exit status $status, $seconds s")
  $ok = $true
  if ($status -ne 0) { Verdict 'fail' "exit status $status, not 0"; $ok = $false }
  if ($err -ne '') { Verdict 'fail' ('standard error is not empty: ' + $err.Trim()); $ok = $false }
  $newlines = @($out.ToCharArray() | Where-Object { $_ -eq [char]10 }).Count
  if (-not $out.EndsWith("`n") -or $newlines -ne 1) {
    Verdict 'fail' "not exactly one line ending in a newline ($newlines newlines)"
    $ok = $false
  }
  if ($out.Contains("`r")) { Verdict 'fail' 'the line holds a carriage return'; $ok = $false }
  $parsed = $null
  try {
    $parsed = $out | ConvertFrom-Json
  } catch {
    $parsed = $null
  }
  if ($null -eq $parsed -or $parsed -isnot [System.Management.Automation.PSCustomObject]) {
    Verdict 'fail' 'the line is not one JSON object'
    return $null
  }
  if ($ok) { Verdict 'pass' 'one JSON line, exit status 0' }
  return $parsed
}

Say ('vexlo-btprint self-check, ' + [DateTime]::UtcNow.ToString('yyyy-MM-dd HH:mm:ss') + ' UTC')
$os = [Environment]::OSVersion.Version
$edition = ''
try {
  $edition = (Get-ItemProperty 'HKLM:\SOFTWARE\Microsoft\Windows NT\CurrentVersion').ProductName
} catch {
  $edition = 'unknown edition'
}
Say ("Windows $os ($edition), " + $env:PROCESSOR_ARCHITECTURE + ', PowerShell ' + $PSVersionTable.PSVersion)
Say ('tool: ' + $Tool)
$info = (Get-Item -LiteralPath $Tool).VersionInfo
Say ('  version resource: ' + $info.ProductName + ' ' + $info.FileVersion + ', ' + $info.CompanyName + ', ' + $info.LegalCopyright)
if ($info.ProductName -eq 'vexlo-btprint') {
  Verdict 'pass' 'version resource names the tool'
} else {
  Verdict 'fail' 'no version resource naming vexlo-btprint'
}
Say ('  process code page of this PC (ANSI): ' + [System.Text.Encoding]::Default.CodePage)

# What Windows shows of its Bluetooth radios (Windows 8 and later).
try {
  $radios = @(Get-PnpDevice -Class Bluetooth -ErrorAction Stop | Where-Object { $_.FriendlyName -notmatch 'Enumerator|RFCOMM|LE ' })
  foreach ($radio in $radios) { Say ('  Bluetooth device: ' + $radio.FriendlyName + ' (' + $radio.Status + ')') }
  if ($radios.Count -eq 0) { Say '  Bluetooth device: none' }
} catch {
  Say '  Bluetooth devices: Get-PnpDevice is not available here'
}
Say ''

Say 'version:'
$version = Run-Tool 30 @('--version')
if ($null -ne $version -and $version.PSObject.Properties['version'] -and $version.version -eq $info.ProductVersion) {
  Verdict 'pass' ('--version matches the version resource (' + $version.version + ')')
} elseif ($null -ne $version) {
  Verdict 'fail' '--version does not match the version resource'
}
Say ''

Say 'auth:'
$auth = Run-Tool 30 @('auth')
if ($null -ne $auth) {
  if ($auth.PSObject.Properties['authorization'] -and $auth.authorization -eq 'allowed') {
    Verdict 'pass' 'authorization allowed: a radio is there'
  } elseif ($auth.PSObject.Properties['authorization']) {
    Verdict 'warn' ('authorization ' + $auth.authorization + ': no radio found, or no Bluetooth support')
  } else {
    Verdict 'fail' 'no authorization in the line'
  }
}
Say ''

Say 'list:'
$list = Run-Tool 30 @('list')
if ($null -ne $list) {
  if (-not $list.PSObject.Properties['devices']) {
    Verdict 'fail' 'no devices in the line'
  } else {
    $devices = @($list.devices)
    foreach ($device in $devices) {
      Say ('    ' + $device.address + '  channel ' + $device.channel + '  printer ' + $device.printer + '  connected ' + $device.connected + '  ' + $device.name)
    }
    if ($devices.Count -gt 0) {
      Verdict 'pass' ("$($devices.Count) device(s) listed")
    } else {
      Verdict 'warn' 'no devices listed: pair the printer in Settings > Bluetooth first'
    }
    if ($Address -ne '') {
      $wanted = $Address.ToUpperInvariant().Replace('-', ':')
      if (@($devices | Where-Object { $_.address -eq $wanted }).Count -eq 0) {
        Verdict 'warn' "$wanted is not among the listed devices"
      }
    }
  }
}
Say ''

if ($Address -ne '') {
  Say 'print:'
  Say ('  file: ' + $PrintFile + ', ' + (Get-Item -LiteralPath $PrintFile).Length + ' bytes')
  $print = Run-Tool 120 @('print', $Address, $PrintFile)
  if ($null -ne $print) {
    if ($print.PSObject.Properties['ok'] -and $print.ok -eq $true) {
      $answer = 'no status answer'
      if ($print.PSObject.Properties['status']) { $answer = 'status ' + $print.status }
      Verdict 'pass' ("printed $($print.bytes) bytes on channel $($print.channel) in $($print.ms) ms ($answer); check the paper")
    } else {
      $detail = ''
      if ($print.PSObject.Properties['detail']) { $detail = $print.detail }
      Verdict 'fail' ('print failed: ' + $print.error + ' ' + $detail)
    }
  }
  Say ''
}

if ($script:failures -eq 0) {
  Say "Every check passed. Report: $report"
  exit 0
}
Say "$($script:failures) check(s) failed. Report: $report"
exit 1

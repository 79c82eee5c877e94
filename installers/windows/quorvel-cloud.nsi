; The per-user installer of Quorvel Cloud for 64-bit Windows. Built by
; scripts/windows-installers:
;
;   makensis -DVERSION=0.2.0 -DVERSION_NUMBERS=0.2.0.0 -DEXE=path\to\quorvel-cloud.exe
;            -DLOADER=path\to\WebView2Loader.dll -DRUNTIME_SETUP=path\to\quorvel-cloud-runtime-setup.exe
;            -DICON=icons\icon.ico -DOUTFILE=quorvel-cloud-0.2.0-setup.exe quorvel-cloud.nsi
;
; RUNTIME_BOOTSTRAPPER_URL, when given, is the https address of the WebView2 Runtime's installer
; (the runtime's own permanent link by default).
;
; No administrator is needed: the program goes to %LOCALAPPDATA%\Programs\Quorvel Cloud,
; the shortcut to the user's Start menu, the uninstall entry to HKCU.
;
; Switches, besides NSIS's own /S (silent) and /D=DIR:
;   /P       passive: only the progress page, no questions
;   /UPDATE  replace the installed copy in place; a running copy is asked to close first
;   /R       start the program once installed
;   /ARGS    everything after it is the program's command line when it is started again,
;            quoted as Windows programs read their command line: it is passed on untouched
;            and so reaches the program as the same arguments
; The updater starts an update as: setup.exe /P /UPDATE /R /ARGS <arguments>

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include FileFunc.nsh
!include MUI2.nsh
!include Win\COM.nsh
!include Win\Propkey.nsh
!include WinMessages.nsh

!define /ifndef SYNCHRONIZE 0x00100000

!define PRODUCT "Quorvel Cloud"
!define PUBLISHER "Larkspan"
!define APP_ID "com.larkspan.quorvel.cloud"
!define EXE_NAME "quorvel-cloud.exe"
!define LOADER_NAME "WebView2Loader.dll"
!define RUNTIME_SETUP_NAME "quorvel-cloud-runtime-setup.exe"
!define /ifndef RUNTIME_BOOTSTRAPPER_URL "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
; Where the runtime's updater records an installed runtime's version ("pv"): for the machine
; under the 32-bit view of HKLM, for one user under HKCU.
!define RUNTIME_CLIENT_KEY "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
; What this installer did about the runtime, kept beside the program (a silent install shows no details).
!define SETUP_LOG "setup.log"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
; How long a running copy gets to close after it was asked to.
!define CLOSE_WAIT_MS 10000

Name "${PRODUCT}"
OutFile "${OUTFILE}"
; SIGN, when defined, is a command that signs the file it is given in place: the uninstaller
; as it is written into the installer, then the installer itself.
!ifdef SIGN
    !uninstfinalize '"${SIGN}" "%1"' = 0
    !finalize '"${SIGN}" "%1"' = 0
!endif
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION_NUMBERS}"
VIFileVersion "${VERSION_NUMBERS}"
VIAddVersionKey ProductName "${PRODUCT}"
VIAddVersionKey CompanyName "${PUBLISHER}"
VIAddVersionKey FileDescription "${PRODUCT} Setup"
VIAddVersionKey FileVersion "${VERSION}"
VIAddVersionKey ProductVersion "${VERSION}"
VIAddVersionKey LegalCopyright "${PUBLISHER}"

Var Passive      ; 1 with /P
Var Update       ; 1 with /UPDATE
Var Restart      ; 1 with /R
Var ArgsOffset   ; where the program's arguments start in the command line, -1 without /ARGS

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipUnlessAsking
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipUnlessAsking
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipFinishWhenPassive
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; $R0 = the parameters. Out: $R1 = the part before the first "/ARGS" word, $R3 = 1 when there
; was such a word and $R5 = where it starts.
Function SplitAtArgs
    StrLen $R4 $R0
    StrCpy $R5 0
    StrCpy $R1 $R0
    StrCpy $R3 0
    ${DoWhile} $R5 < $R4
        StrCpy $R6 $R0 5 $R5
        IntOp $R7 $R5 - 1
        StrCpy $R8 $R0 1 $R7
        IntOp $R7 $R5 + 5
        StrCpy $R9 $R0 1 $R7
        ${If} $R6 S== "/ARGS"
            ${If} $R5 = 0
            ${OrIf} $R8 == " "
                ${If} $R9 == ""
                ${OrIf} $R9 == " "
                    StrCpy $R1 $R0 $R5
                    StrCpy $R3 1
                    ${Break}
                ${EndIf}
            ${EndIf}
        ${EndIf}
        IntOp $R5 $R5 + 1
    ${Loop}
FunctionEnd

; Sets $0 to 1 when the word $1 (a switch) is among the words of $R1.
Function HasSwitch
    StrCpy $0 0
    StrCpy $2 " $R1 "
    StrLen $3 $1
    IntOp $3 $3 + 2
    StrLen $4 $2
    StrCpy $5 0
    ${DoWhile} $5 < $4
        StrCpy $6 $2 $3 $5
        ${If} $6 S== " $1 "
            StrCpy $0 1
            ${Break}
        ${EndIf}
        IntOp $5 $5 + 1
    ${Loop}
FunctionEnd

; Asks a running copy to close: WM_CLOSE to the visible top-level windows of the process
; that owns the single-instance window, then waits for that process to end.
; Sets $0 to 1 when no copy is running any more.
!macro CLOSE_RUNNING_COPY un
Function ${un}CloseRunningCopy
    StrCpy $0 1
    FindWindow $1 "${APP_ID}-sic" "${APP_ID}-siw"
    ${If} $1 P= 0
        Return
    ${EndIf}
    System::Call 'user32::GetWindowThreadProcessId(p r1, *i .r2)i'
    System::Call 'kernel32::OpenProcess(i ${SYNCHRONIZE}, i 0, i r2)p.r3'
    DetailPrint "Closing the running ${PRODUCT}..."
    StrCpy $4 0
    ${Do}
        System::Call 'user32::FindWindowExW(p 0, p r4, p 0, p 0)p.r4'
        ${If} $4 P= 0
            ${Break}
        ${EndIf}
        System::Call 'user32::GetWindowThreadProcessId(p r4, *i .r5)i'
        System::Call 'user32::IsWindowVisible(p r4)i.r6'
        ${If} $5 = $2
        ${AndIf} $4 P<> $1
        ${AndIf} $6 <> 0
            System::Call 'user32::PostMessageW(p r4, i ${WM_CLOSE}, p 0, p 0)'
        ${EndIf}
    ${Loop}
    ${If} $3 P<> 0
        System::Call 'kernel32::WaitForSingleObject(p r3, i ${CLOSE_WAIT_MS})i.r6'
        System::Call 'kernel32::CloseHandle(p r3)'
        ${IfThen} $6 <> 0 ${|} StrCpy $0 0 ${|}
    ${Else}
        ; Without a handle to wait on, wait for the single-instance window to go.
        StrCpy $6 0
        ${Do}
            FindWindow $1 "${APP_ID}-sic" "${APP_ID}-siw"
            ${IfThen} $1 P= 0 ${|} ${Break} ${|}
            ${If} $6 >= ${CLOSE_WAIT_MS}
                StrCpy $0 0
                ${Break}
            ${EndIf}
            Sleep 100
            IntOp $6 $6 + 100
        ${Loop}
    ${EndIf}
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_COPY ""
!insertmacro CLOSE_RUNNING_COPY "un."

; Waits until the installed program file can be replaced: a copy that has just been
; closed (or the program that started this update) may still be ending.
; Sets $0 to 1 when it can.
!macro WAIT_UNTIL_REPLACEABLE un
Function ${un}WaitUntilReplaceable
    StrCpy $0 1
    StrCpy $1 0
    ${DoWhile} ${FileExists} "$INSTDIR\${EXE_NAME}"
        ClearErrors
        FileOpen $2 "$INSTDIR\${EXE_NAME}" a
        ${IfNot} ${Errors}
            FileClose $2
            ${Break}
        ${EndIf}
        ${If} $1 >= ${CLOSE_WAIT_MS}
            StrCpy $0 0
            ${Break}
        ${EndIf}
        Sleep 100
        IntOp $1 $1 + 100
    ${Loop}
FunctionEnd
!macroend
!insertmacro WAIT_UNTIL_REPLACEABLE ""
!insertmacro WAIT_UNTIL_REPLACEABLE "un."

; Closes a running copy, asking first when the user is at the installer, and stops this
; run with a clear message when it does not let go of its files. Nothing is ever killed:
; the user may have work open in it.
!macro MAKE_WAY un
Function ${un}MakeWay
    StrCpy $7 0
    ${If} ${Silent}
    ${OrIf} $Passive = 1
    ${OrIf} $Update = 1
        StrCpy $7 1
    ${EndIf}
    FindWindow $1 "${APP_ID}-sic" "${APP_ID}-siw"
    ${If} $1 P<> 0
    ${AndIf} $7 = 0
        ${If} ${Cmd} `MessageBox MB_OKCANCEL|MB_ICONINFORMATION "${PRODUCT} is running and will be closed to continue." IDCANCEL`
            SetErrorLevel 1
            Quit
        ${EndIf}
    ${EndIf}
    ${Do}
        Call ${un}CloseRunningCopy
        ${If} $0 = 1
            Call ${un}WaitUntilReplaceable
        ${EndIf}
        ${IfThen} $0 = 1 ${|} Return ${|}
        ${If} $7 = 1
            MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} is still running and did not close. Close it and try again." /SD IDOK
            SetErrorLevel 2
            Quit
        ${EndIf}
        ${If} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} is still running. Close it, then choose Retry." IDCANCEL`
            SetErrorLevel 2
            Quit
        ${EndIf}
    ${Loop}
FunctionEnd
!macroend
!insertmacro MAKE_WAY ""
!insertmacro MAKE_WAY "un."

Function .onInit
    SetShellVarContext current
    ${GetParameters} $R0
    Call SplitAtArgs
    ; Where the text after /ARGS starts in the process's command line.
    StrCpy $ArgsOffset -1
    ${If} $R3 = 1
        StrLen $0 $CMDLINE
        StrLen $1 $R0
        IntOp $0 $0 - $1
        IntOp $ArgsOffset $0 + $R5
        IntOp $ArgsOffset $ArgsOffset + 5
    ${EndIf}
    StrCpy $1 "/P"
    Call HasSwitch
    StrCpy $Passive $0
    StrCpy $1 "/UPDATE"
    Call HasSwitch
    StrCpy $Update $0
    StrCpy $1 "/R"
    Call HasSwitch
    StrCpy $Restart $0
    ${If} $Passive = 1
        SetAutoClose true
    ${EndIf}
FunctionEnd

Function SkipUnlessAsking
    ${If} $Passive = 1
    ${OrIf} $Update = 1
        Abort
    ${EndIf}
FunctionEnd

Function SkipFinishWhenPassive
    ${If} $Passive = 1
        Abort
    ${EndIf}
    ; Started again by /R already: no second start from the finish page.
    ${If} $Restart = 1
        SendMessage $mui.FinishPage.Run ${BM_SETCHECK} 0 0
        ShowWindow $mui.FinishPage.Run 0
    ${EndIf}
FunctionEnd

; Starts the program with the text after /ARGS as its command line. The text is read from
; the process's own command line, not from $CMDLINE, which NSIS cuts at ${NSIS_MAX_STRLEN}
; characters: long arguments reach the program whole.
Function StartProgram
    System::Call 'kernel32::GetCommandLineW()p.r0'
    System::Call 'kernel32::lstrlenW(p r0)i.r1'
    ${If} $ArgsOffset < 0
        StrCpy $ArgsOffset $1
    ${EndIf}
    IntOp $2 $1 + ${NSIS_MAX_STRLEN}
    IntOp $2 $2 * 2
    System::Alloc $2
    Pop $3
    System::Call 'kernel32::lstrcpyW(p r3, w `"$INSTDIR\${EXE_NAME}"`)'
    IntOp $4 $ArgsOffset * 2
    IntPtrOp $5 $0 + $4
    System::Call 'kernel32::lstrcatW(p r3, p r5)'
    System::Alloc 104 ; STARTUPINFOW
    Pop $6
    System::Call '*$6(i 104)'
    System::Alloc 24 ; PROCESS_INFORMATION
    Pop $7
    System::Call 'kernel32::CreateProcessW(p 0, p r3, p 0, p 0, i 0, i 0, p 0, w "$INSTDIR", p r6, p r7)i.r8'
    ${If} $8 <> 0
        System::Call '*$7(p .r0, p .r1)'
        System::Call 'kernel32::CloseHandle(p r0)'
        System::Call 'kernel32::CloseHandle(p r1)'
    ${Else}
        DetailPrint "${PRODUCT} could not be started."
    ${EndIf}
    System::Free $7
    System::Free $6
    System::Free $3
FunctionEnd

Function .onInstSuccess
    ${If} $Restart = 1
        Call StartProgram
    ${EndIf}
FunctionEnd

; Gives the shortcut the application identifier as its AppUserModelID, so that the
; program's notifications are shown under its name and icon.
Function SetShortcutAppId
    !insertmacro ComHlpr_CreateInProcInstance ${CLSID_ShellLink} ${IID_IShellLink} r0 ""
    ${If} $0 P= 0
        Return
    ${EndIf}
    ${IUnknown::QueryInterface} $0 '("${IID_IPersistFile}",.r1)'
    ${If} $1 P<> 0
        ${IPersistFile::Load} $1 '("${SHORTCUT}",${STGM_READWRITE})'
        ${IUnknown::QueryInterface} $0 '("${IID_IPropertyStore}",.r2)'
        ${If} $2 P<> 0
            System::Call '*(&w64 "${APP_ID}")p.r3'
            System::Call '*${SYSSTRUCT_PROPERTYKEY}(${PKEY_AppUserModel_ID})p.r4'
            System::Call '*(&i2 ${VT_LPWSTR}, &i6 0, p r3, &i8 0)p.r5'
            ${IPropertyStore::SetValue} $2 '($4,$5).r6'
            ${IPropertyStore::Commit} $2 ""
            ${IUnknown::Release} $2 ""
            System::Free $5
            System::Free $4
            System::Free $3
            ${IfThen} $6 <> 0 ${|} DetailPrint "The shortcut has no application identifier (error $6)." ${|}
        ${EndIf}
        ${IPersistFile::Save} $1 '("${SHORTCUT}",1)'
        ${IUnknown::Release} $1 ""
    ${EndIf}
    ${IUnknown::Release} $0 ""
FunctionEnd

; Sets $0 to 1 when a WebView2 Runtime is installed for the machine or for this user: its
; version is recorded and is not empty or "0.0.0.0" (what an uninstalled runtime may leave).
; $1 = the version found.
Function HasWebViewRuntime
    StrCpy $0 0
    ReadRegStr $1 HKLM "SOFTWARE\WOW6432Node\${RUNTIME_CLIENT_KEY}" "pv"
    ${If} $1 == ""
    ${OrIf} $1 == "0.0.0.0"
        ReadRegStr $1 HKCU "Software\${RUNTIME_CLIENT_KEY}" "pv"
    ${EndIf}
    ${If} $1 != ""
    ${AndIf} $1 != "0.0.0.0"
        StrCpy $0 1
    ${EndIf}
FunctionEnd

; Shows the line $9 in the details and adds it to the setup log, open as $8.
Function LogLine
    DetailPrint "$9"
    ${If} $8 != ""
        FileWrite $8 "$9$\r$\n"
    ${EndIf}
FunctionEnd

; Provides the WebView2 Runtime when neither the machine nor this user has it. NSIS cannot fetch
; over HTTPS, so a helper of ours downloads the runtime's installer, checks its signature and
; runs it silently; its one line of output says what happened. Whatever happens, the install of
; the program goes on: without the runtime the program explains at its start what to install.
Function ProvideWebViewRuntime
    ClearErrors
    FileOpen $8 "$INSTDIR\${SETUP_LOG}" w
    ${If} ${Errors}
        StrCpy $8 ""
    ${EndIf}
    Call HasWebViewRuntime
    ${If} $0 = 1
        StrCpy $9 "The WebView2 Runtime $1 is installed."
        Call LogLine
    ${Else}
        DetailPrint "Installing the WebView2 Runtime..."
        InitPluginsDir
        File "/oname=$PLUGINSDIR\${RUNTIME_SETUP_NAME}" "${RUNTIME_SETUP}"
        ; nsExec pushes the exit status and the output, or only "error" when the helper could not
        ; be started: a marker below them tells the two apart.
        Push "|no output|"
        nsExec::ExecToStack '"$PLUGINSDIR\${RUNTIME_SETUP_NAME}" "${RUNTIME_BOOTSTRAPPER_URL}"'
        Pop $2 ; the exit status, or "error"
        Pop $9 ; its line
        ${If} $9 == "|no output|"
            StrCpy $9 ""
        ${Else}
            Pop $3 ; the marker
        ${EndIf}
        ; Only the first line, without its line break.
        StrCpy $3 0
        StrLen $4 $9
        ${DoWhile} $3 < $4
            StrCpy $5 $9 1 $3
            ${If} $5 == "$\r"
            ${OrIf} $5 == "$\n"
                StrCpy $9 $9 $3
                ${Break}
            ${EndIf}
            IntOp $3 $3 + 1
        ${Loop}
        ${If} $9 == ""
        ${AndIf} $2 == "error"
            StrCpy $9 "The WebView2 Runtime could not be installed: its setup helper could not be started."
        ${ElseIf} $9 == ""
            StrCpy $9 "The WebView2 Runtime could not be installed: its setup helper ended with status $2."
        ${EndIf}
        Call LogLine
        ${If} $2 != 0
            StrCpy $9 "${PRODUCT} is installed without the WebView2 Runtime; when it starts, it says how to install it."
            Call LogLine
        ${EndIf}
        Delete "$PLUGINSDIR\${RUNTIME_SETUP_NAME}"
    ${EndIf}
    ${If} $8 != ""
        FileClose $8
    ${EndIf}
FunctionEnd

Section "Install"
    Call MakeWay
    SetOutPath "$INSTDIR"
    File "/oname=${EXE_NAME}" "${EXE}"
    ; The web view's loader, as its vendor signed it.
    File "/oname=${LOADER_NAME}" "${LOADER}"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"

    CreateShortcut "${SHORTCUT}" "$INSTDIR\${EXE_NAME}" "" "$INSTDIR\${EXE_NAME}" 0
    Call SetShortcutAppId

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE_NAME},0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

    Call ProvideWebViewRuntime
SectionEnd

Function un.onInit
    SetShellVarContext current
    StrCpy $Passive 0
    StrCpy $Update 0
FunctionEnd

; Removes what the installer put there and nothing else: whatever else is in the
; folder stays, and so does the folder then.
Section "Uninstall"
    Call un.MakeWay
    Delete "${SHORTCUT}"
    Delete "$INSTDIR\${EXE_NAME}"
    Delete "$INSTDIR\${LOADER_NAME}"
    Delete "$INSTDIR\${SETUP_LOG}"
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

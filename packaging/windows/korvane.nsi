; Korvane's Windows installer: 64-bit, per user, no administrator prompt.
; It keeps the command line the client's self-update speaks:
;   /VERYSILENT /NORESTART /SUPPRESSMSGBOXES /NOCLOSEAPPLICATIONS /CURRENTUSER
;   /DIR=<folder>
; in any order, the folder quoted or not. Its uninstaller is unins000.exe
; beside the program (how the client recognises an installation) and takes
; /VERYSILENT as well as /S.
;
; The install folder holds the stable launcher pair (korvane.exe,
; korvane.com), unins000.exe and one folder per version (app-<version>). A
; version is written under a staging name, flushed, renamed complete, and
; only then made current by replacing the small `current` marker in one
; step: killed at any point, the folder holds a complete version to start.
;
; makensis -DVERSION=2.5.25 -DDIST=<version's files> -DLAUNCHER=<launcher pair>
;          -DOUTFILE=<setup.exe> -DSTRINGS=<LangString file>
;          -DFLUSH=<flush list> -DLEGACY=<files of a single-folder install>
; (scripts/windows.sh installer passes them).

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!ifndef VERSION | DIST | LAUNCHER | OUTFILE | STRINGS | FLUSH | LEGACY
  !error "VERSION, DIST, LAUNCHER, OUTFILE, STRINGS, FLUSH and LEGACY are required"
!endif

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

; Kept for the product's life: Apps & features and the update find it here.
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvane"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "Korvane"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Korvane\Client"
BrandingText "Korvane ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Korvane"
VIAddVersionKey /LANG=0 "CompanyName" "Korvane"
VIAddVersionKey /LANG=0 "FileDescription" "Korvane Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Korvane"

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\korvane.exe"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first is the fallback when Windows speaks none of them.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Italian"
!insertmacro MUI_LANGUAGE "German"
!insertmacro MUI_LANGUAGE "French"
!insertmacro MUI_LANGUAGE "Spanish"
!insertmacro MUI_LANGUAGE "Russian"
!insertmacro MUI_LANGUAGE "PortugueseBR"
!include "${STRINGS}"

Var Silent
; This version's folder (app-<version>, or app-<version>~<n> when that
; version is installed already), and the folder current named before.
Var AppDir
Var OldCurrent

; --- The command line. Windows' argument quoting turns /DIR=C:\a b into
; "/DIR=C:\a b", which NSIS's own option reader does not see, so the folder
; is read here: after /DIR= (any letter case) up to the closing quote when
; the option or its value is quoted, else up to the next " /" or the end.
!macro READ_COMMAND_LINE UN
Function ${UN}ReadCommandLine
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  ${GetParameters} $0
  StrCpy $Silent 0
  ClearErrors
  ${GetOptions} $0 "/VERYSILENT" $1
  ${IfNot} ${Errors}
    StrCpy $Silent 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/SILENT" $1
  ${IfNot} ${Errors}
    StrCpy $Silent 1
  ${EndIf}
  ${If} ${Silent}
    StrCpy $Silent 1
  ${EndIf}
  ${If} $Silent == 1
    SetSilent silent
  ${EndIf}

  StrLen $1 $0
  StrCpy $2 0
  ${Do}
    ${IfThen} $2 >= $1 ${|} ${ExitDo} ${|}
    StrCpy $3 $0 5 $2
    ${If} $3 == "/DIR="
      ; $4: where the folder starts; $5: its closing quote, if any.
      IntOp $4 $2 + 5
      StrCpy $5 ""
      ${If} $2 > 0
        IntOp $3 $2 - 1
        StrCpy $3 $0 1 $3
        ${IfThen} $3 == "$\"" ${|} StrCpy $5 "$\"" ${|}
      ${EndIf}
      StrCpy $3 $0 1 $4
      ${If} $5 == ""
      ${AndIf} $3 == "$\""
        StrCpy $5 "$\""
        IntOp $4 $4 + 1
      ${EndIf}
      StrCpy $2 $4
      ${Do}
        ${IfThen} $2 >= $1 ${|} ${ExitDo} ${|}
        StrCpy $3 $0 1 $2
        ${If} $5 == "$\""
          ${IfThen} $3 == "$\"" ${|} ${ExitDo} ${|}
        ${Else}
          StrCpy $3 $0 2 $2
          ${IfThen} $3 == " /" ${|} ${ExitDo} ${|}
        ${EndIf}
        IntOp $2 $2 + 1
      ${Loop}
      IntOp $3 $2 - $4
      StrCpy $3 $0 $3 $4
      ; Blanks after an unquoted folder belong to the command line.
      ${Do}
        StrCpy $2 $3 1 -1
        ${IfThen} $2 != " " ${|} ${ExitDo} ${|}
        StrCpy $3 $3 -1
      ${Loop}
      ${IfThen} $3 != "" ${|} StrCpy $INSTDIR $3 ${|}
      ${ExitDo}
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro READ_COMMAND_LINE ""
!insertmacro READ_COMMAND_LINE "un."

; --- A client still running from the folder (the update: the client has
; just quit; an interactive reinstall: it may be open in the tray). Its
; programs cannot be opened for writing while they run: wait up to 20 s for
; them to end, then, with the user's consent (given when silent), end them.
!macro PROBE FILE
  ${If} ${FileExists} "${FILE}"
    ClearErrors
    FileOpen $0 "${FILE}" a
    ${If} ${Errors}
      StrCpy $1 1
    ${Else}
      FileClose $0
    ${EndIf}
  ${EndIf}
!macroend
!macro WAIT_FOR_CLIENT UN
Function ${UN}ProgramsInUse
  StrCpy $1 0
  !insertmacro PROBE "$INSTDIR\korvane.exe"
  !insertmacro PROBE "$INSTDIR\korvane.com"
  !insertmacro PROBE "$INSTDIR\korvane-window.dll"
  ${If} $OldCurrent != ""
    !insertmacro PROBE "$INSTDIR\$OldCurrent\korvane.exe"
    !insertmacro PROBE "$INSTDIR\$OldCurrent\korvane.com"
    !insertmacro PROBE "$INSTDIR\$OldCurrent\korvane-window.dll"
  ${EndIf}
FunctionEnd

Function ${UN}WaitForClient
  Push $0
  Push $1
  Push $2
  ${For} $2 1 40
    Call ${UN}ProgramsInUse
    ${IfThen} $1 == 0 ${|} ${Break} ${|}
    Sleep 500
  ${Next}
  ${If} $1 == 1
    MessageBox MB_OKCANCEL|MB_ICONEXCLAMATION "$(client_running)" /SD IDOK IDOK close
    Quit
    close:
    nsExec::Exec 'taskkill /F /IM korvane.exe'
    Pop $2
    nsExec::Exec 'taskkill /F /IM korvane.com'
    Pop $2
    ${For} $2 1 20
      Sleep 500
      Call ${UN}ProgramsInUse
      ${IfThen} $1 == 0 ${|} ${Break} ${|}
    ${Next}
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro WAIT_FOR_CLIENT ""
!insertmacro WAIT_FOR_CLIENT "un."

; --- The current marker: the name of the version folder that runs.
!macro READ_CURRENT UN
Function ${UN}ReadCurrent
  Push $0
  Push $1
  StrCpy $OldCurrent ""
  ClearErrors
  FileOpen $0 "$INSTDIR\current" r
  ${IfNot} ${Errors}
    FileRead $0 $OldCurrent
    FileClose $0
  ${EndIf}
  ${Do}
    StrCpy $1 $OldCurrent 1 -1
    ${If} $1 == "$\n"
    ${OrIf} $1 == "$\r"
    ${OrIf} $1 == " "
      StrCpy $OldCurrent $OldCurrent -1
    ${Else}
      ${ExitDo}
    ${EndIf}
  ${Loop}
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro READ_CURRENT ""
!insertmacro READ_CURRENT "un."

; A marker replaced in one step: written and flushed beside it, then moved
; over it (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH).
!macro WRITE_MARKER NAME VALUE
  FileOpen $0 "$INSTDIR\${NAME}.new" w
  FileWrite $0 "${VALUE}$\n"
  System::Call "kernel32::FlushFileBuffers(p r0)"
  FileClose $0
  ; Through registers: a folder named with a quote stays one argument.
  StrCpy $3 "$INSTDIR\${NAME}.new"
  StrCpy $4 "$INSTDIR\${NAME}"
  System::Call "kernel32::MoveFileExW(w r3, w r4, i 9) i .r1"
  ${If} $1 == 0
    MessageBox MB_OK|MB_ICONSTOP "$(install_failed)" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
!macroend

; A file of the new version on the disk, not only in the system's cache,
; before the version is made current.
!macro FLUSH_FILE FILE
  ClearErrors
  FileOpen $0 "${FILE}" a
  ${IfNot} ${Errors}
    System::Call "kernel32::FlushFileBuffers(p r0)"
    FileClose $0
  ${EndIf}
!macroend

; A launcher file replaced in one step; $2 is 0 when it could not be.
!macro REPLACE_FILE NAME
  ; Through registers: a folder named with a quote stays one argument.
  StrCpy $3 "$INSTDIR\${NAME}.new"
  StrCpy $4 "$INSTDIR\${NAME}"
  System::Call "kernel32::MoveFileExW(w r3, w r4, i 9) i .r1"
  ${If} $1 == 0
    StrCpy $2 0
    Delete "$INSTDIR\${NAME}.new"
  ${EndIf}
!macroend

; Folders left under the staging name by a killed install.
Function RemoveStaging
  Push $0
  Push $1
  FindFirst $0 $1 "$INSTDIR\app-*.partial"
  ${DoWhile} $1 != ""
    RMDir /r "$INSTDIR\$1"
    FindNext $0 $1
  ${Loop}
  FindClose $0
  Pop $1
  Pop $0
FunctionEnd

Function ChooseAppDir
  Push $0
  StrCpy $AppDir "app-${VERSION}"
  StrCpy $0 2
  ${While} ${FileExists} "$INSTDIR\$AppDir\*.*"
    StrCpy $AppDir "app-${VERSION}~$0"
    IntOp $0 $0 + 1
  ${EndWhile}
  Pop $0
FunctionEnd

Function .onInit
  Call ReadCommandLine
FunctionEnd

Section "Korvane"
  Call ReadCurrent
  Call WaitForClient
  Call RemoveStaging
  Call ChooseAppDir
  ; The new version beside the running one, under its staging name, every
  ; file flushed; then complete under its own name.
  SetOutPath "$INSTDIR\$AppDir.partial"
  SetOverwrite on
  File /r "${DIST}/*"
  !include "${FLUSH}"
  SetOutPath "$INSTDIR"
  ClearErrors
  Rename "$INSTDIR\$AppDir.partial" "$INSTDIR\$AppDir"
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "$(install_failed)" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  ; The switch: the version to go back to, then the current one.
  ${If} $OldCurrent != ""
  ${AndIf} $OldCurrent != $AppDir
  ${AndIf} ${FileExists} "$INSTDIR\$OldCurrent\korvane.exe"
    !insertmacro WRITE_MARKER "previous" "$OldCurrent"
  ${EndIf}
  !insertmacro WRITE_MARKER "current" "$AppDir"

  ; The launcher pair and the uninstaller's front, each replaced in one step.
  StrCpy $2 1
  File "/oname=korvane.exe.new" "${LAUNCHER}/korvane.exe"
  !insertmacro REPLACE_FILE "korvane.exe"
  File "/oname=korvane.com.new" "${LAUNCHER}/korvane.com"
  !insertmacro REPLACE_FILE "korvane.com"
  File "/oname=unins000.exe.new" "${LAUNCHER}/korvane.exe"
  !insertmacro REPLACE_FILE "unins000.exe"
  WriteUninstaller "$INSTDIR\korvane-uninstall.exe.new"
  !insertmacro REPLACE_FILE "korvane-uninstall.exe"
  ; A single-folder install of an older release: its programs are the
  ; launchers now, its other files go (only once the launchers are in place:
  ; until then its korvane.exe still needs them).
  ${If} $2 == 1
    !include "${LEGACY}"
  ${EndIf}
  CreateShortcut "$SMPROGRAMS\Korvane.lnk" "$INSTDIR\korvane.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Korvane"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Korvane"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\korvane.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\unins000.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\unins000.exe" /VERYSILENT'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR\$AppDir" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; After a silent run (the update) the client comes back by itself.
  ${If} $Silent == 1
    Exec '"$INSTDIR\korvane.exe"'
  ${EndIf}
SectionEnd

Function un.onInit
  Call un.ReadCommandLine
FunctionEnd

; Only what the installer put there: the user's configuration, session,
; backups and journal live in the data folder (and a config.json someone put
; beside the program stays too).
Section "Uninstall"
  Call un.ReadCurrent
  Call un.WaitForClient
  ; A search is started again after each removal: going on with one whose
  ; folder was just removed skips names (seen under wine with two versions).
  ${Do}
    FindFirst $0 $1 "$INSTDIR\app-*"
    FindClose $0
    ${If} $1 == ""
      ${Break}
    ${EndIf}
    RMDir /r "$INSTDIR\$1"
    ; A folder that cannot go (a file held open) would be found again forever.
    ${If} ${FileExists} "$INSTDIR\$1\*.*"
      ${Break}
    ${EndIf}
  ${Loop}
  !include "${LEGACY}"
  Delete "$INSTDIR\current"
  Delete "$INSTDIR\current.new"
  Delete "$INSTDIR\previous"
  Delete "$INSTDIR\previous.new"
  Delete "$INSTDIR\bad-versions"
  Delete "$INSTDIR\went-back"
  Delete "$INSTDIR\korvane.exe"
  Delete "$INSTDIR\korvane.com"
  Delete "$INSTDIR\korvane.exe.new"
  Delete "$INSTDIR\korvane.com.new"
  Delete "$INSTDIR\unins000.exe.new"
  Delete "$INSTDIR\korvane-uninstall.exe"
  Delete "$INSTDIR\korvane-uninstall.exe.new"
  ; Gone already when its front moved itself aside.
  Delete "$INSTDIR\unins000.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Korvane.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; Start at login is the window's setting, but a login entry left pointing
  ; at a removed program would fail at every sign-in.
  ReadRegStr $0 HKCU "${RUN_KEY}" "Korvane"
  StrCpy $1 '"$INSTDIR\korvane.exe"'
  StrLen $2 $1
  StrCpy $3 $0 $2
  ${If} $3 == $1
    DeleteRegValue HKCU "${RUN_KEY}" "Korvane"
  ${EndIf}
SectionEnd

; The Windows installer of Hostdeck, made by packaging/windows/make_installer.sh
; (scripts/package.sh windows), which passes:
;   VERSION  the project's version (x.y.z)
;   STAGE    the folder to install, as it is to lie in the install folder:
;            the programs, their DLLs and plugin folders, samples\ and hostdeck.ico
;   OUTFILE  the installer to write
;   HAS_GUI  defined when STAGE holds hostdeck.exe
; and generates into STAGE's parent the two file lists, installed_files.nsh and
; removed_files.nsh, so that the uninstaller removes exactly what was installed and
; leaves whatever else someone put into the folder.
;
; Silent use: setup.exe /S [/D=C:\path\without\quotes], uninstall.exe /S. Installing
; over an earlier version uninstalls that first.

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define PRODUCT "Hostdeck"
!define PUBLISHER "Hostdeck developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Hostdeck"
; All users' Start menu, as the programs go to Program Files for all users too.
!define GUI_SHORTCUT "$SMPROGRAMS\Hostdeck.lnk"
!define CLI_SHORTCUT "$SMPROGRAMS\Hostdeck command line.lnk"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; A reinstall goes where the last one went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${STAGE}\hostdeck.ico"
!define MUI_UNICON "${STAGE}\hostdeck.ico"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!ifdef HAS_GUI
  !define MUI_FINISHPAGE_RUN "$INSTDIR\hostdeck.exe"
  !define MUI_FINISHPAGE_RUN_TEXT "Start Hostdeck"
!endif
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\samples"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Open the sample material"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "Hostdeck" SecMain
  SectionIn RO
  ; An earlier install goes first, through its own uninstaller, so that files it had
  ; and this version has not do not stay behind. _?= runs that uninstaller in place
  ; and waits for it; it cannot delete itself then, so that is done here.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    ExecWait '"$0\uninstall.exe" /S _?=$0'
    Delete "$0\uninstall.exe"
    RMDir "$0"
  ${EndIf}
  !include "installed_files.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Shortcuts start in the sample material, where the example commands find their files.
  SetOutPath "$INSTDIR\samples"
!ifdef HAS_GUI
  CreateShortCut "${GUI_SHORTCUT}" "$INSTDIR\hostdeck.exe" "" "$INSTDIR\hostdeck.ico" 0
!endif
  ; A command prompt with hostdeck-cli on its PATH; the system PATH is left alone.
  CreateShortCut "${CLI_SHORTCUT}" "$SYSDIR\cmd.exe" \
    '/k "set "PATH=$INSTDIR;%PATH%" && hostdeck-cli --help"' "$INSTDIR\hostdeck.ico" 0
  SetOutPath "$INSTDIR"

  ; Apps and features lists the program under this key.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\hostdeck.ico"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "${GUI_SHORTCUT}"
  Delete "${CLI_SHORTCUT}"
  !include "removed_files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  ; Without /r: a folder that still holds files someone put there stays.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

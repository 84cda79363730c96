; Installer of a VST3 plug-in for 64-bit Windows. Built by cmake/WindowsRelease.cmake, which
; defines PRODUCT, COMPANY, VERSION, VERSION_QUAD, COPYRIGHT, DESCRIPTION, WEBSITE, OUTFILE,
; BUNDLE_FILES (the generated macros that install and remove the bundle's files), LICENSE_FILE
; and the pictures it draws from the brand artwork: ICON, WELCOME_BITMAP and HEADER_BITMAP.
;
; The bundle goes into the 64-bit Common Files VST3 folder, where hosts look for plug-ins; the
; uninstaller into Program Files\<company>\<product>. Installing over an installed copy (the
; same version or an older one) replaces it in place. Silent mode: /S, for both programs.
; Exit codes: 0 done, 1 cancelled by the user, 2 not 64-bit Windows, 3 the bundle could not be
; written (nothing is registered then; the reason is shown, or in silent mode written to
; %TEMP%\<product>-setup.log).
;
; Run as a user runs it, the installer is a wizard: welcome, the licence (nothing is written
; before it is accepted), where the plug-in goes and which installed version it replaces, the
; progress, finish. The uninstaller says what it removes and what of the user's it keeps,
; then removes.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "LogicLib.nsh"
!include "x64.nsh"
!include "MUI2.nsh"
!include "nsDialogs.nsh"
!include "${BUNDLE_FILES}"

!define BUNDLE_ROOT "$COMMONFILES64\VST3\${PRODUCT}.vst3"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define UNINSTALLER "Uninstall ${PRODUCT}.exe"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${COMPANY}\${PRODUCT}"
BrandingText "${COMPANY}"
ShowInstDetails show
ShowUninstDetails show
; A file that cannot be written is an error, never skipped.
AllowSkipFiles off

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${DESCRIPTION} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${COPYRIGHT}"
VIAddVersionKey /LANG=1033 "InternalName" "${PRODUCT}-setup"
VIAddVersionKey /LANG=1033 "OriginalFilename" "${PRODUCT}-${VERSION}-win64-setup.exe"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WELCOME_BITMAP}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${WELCOME_BITMAP}"
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_RIGHT
!define MUI_HEADERIMAGE_BITMAP "${HEADER_BITMAP}"
!define MUI_ABORTWARNING
; Cancel is offered only before the installation starts.
!define MUI_ABORTWARNING_TEXT "Quit ${PRODUCT} Setup? Nothing on this computer has been changed."
!define MUI_UNABORTWARNING
; The list of what was done stays in view until the user goes on to the finish page.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!define MUI_UNFINISHPAGE_NOAUTOCLOSE

!define MUI_WELCOMEPAGE_TEXT "Setup will install ${DESCRIPTION}, version ${VERSION}, by ${COMPANY}.$\r$\n$\r$\n\
Close your audio host before you continue: a running host may keep the plug-in's files open.$\r$\n$\r$\n\
${COPYRIGHT}. ${PRODUCT} is free software under the GNU General Public License, version 3, shown on the next page.$\r$\n$\r$\n\
Click Next to continue."
!insertmacro MUI_PAGE_WELCOME

!define MUI_LICENSEPAGE_TEXT_BOTTOM "Click I Agree to accept the terms of the GNU General Public License and continue. Cancel ends Setup without changing anything on this computer."
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"

Page custom DestinationPage

!insertmacro MUI_PAGE_INSTFILES

!define MUI_FINISHPAGE_TEXT "${PRODUCT} ${VERSION} is installed in:$\r$\n${BUNDLE_ROOT}$\r$\n$\r$\n\
Start your audio host, or let it scan for new plug-ins, and ${PRODUCT} is among its VST3 effects.$\r$\n$\r$\n\
Click Finish to close Setup."
!define MUI_FINISHPAGE_LINK "${WEBSITE}"
!define MUI_FINISHPAGE_LINK_LOCATION "${WEBSITE}"
!insertmacro MUI_PAGE_FINISH

UninstPage custom un.ConfirmPage
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_UNPAGE_FINISH

!insertmacro MUI_LANGUAGE "English"

; Places a line of text on the current nsDialogs page, in bold if asked.
!macro PageText top height text bold
  ${NSD_CreateLabel} 0 ${top} 100% ${height} "${text}"
  Pop $1
  !if ${bold} == 1
    SendMessage $1 ${WM_SETFONT} $2 1
  !endif
!macroend

; Loads the dialogs' font in bold into $2, for the page's headings.
!macro BoldFont
  CreateFont $2 "$(^Font)" "$(^FontSize)" 700
!macroend

; Names the Next button after the work it starts (Install, Uninstall).
!macro NextButtonText text
  GetDlgItem $0 $HWNDPARENT 1
  SendMessage $0 ${WM_SETTEXT} 0 "STR:${text}"
!macroend

; Where the bundle goes, which is fixed, and which installed copy it replaces.
Function DestinationPage
  !insertmacro MUI_HEADER_TEXT "Where ${PRODUCT} Goes" "Setup puts the plug-in where every VST3 host looks for it."
  nsDialogs::Create 1018
  Pop $0
  !insertmacro BoldFont

  !insertmacro PageText 0 20u "${PRODUCT} goes into the folder that VST3 hosts on this computer search for plug-ins. The folder is the same for every host and cannot be changed:" 0
  !insertmacro PageText 22u 10u "${BUNDLE_ROOT}" 1

  ReadRegStr $3 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $3 == ""
    StrCpy $3 "No copy of ${PRODUCT} is installed yet."
  ${ElseIf} $3 == "${VERSION}"
    StrCpy $3 "${PRODUCT} ${VERSION} is installed already: Setup installs it again in its place."
  ${Else}
    StrCpy $3 "${PRODUCT} $3 is installed there now: Setup replaces it with version ${VERSION}."
  ${EndIf}
  !insertmacro PageText 40u 20u "$3" 0

  IntOp $4 ${BUNDLE_SIZE_KB} * 10
  IntOp $4 $4 / 1024
  IntOp $5 $4 % 10
  IntOp $4 $4 / 10
  !insertmacro PageText 62u 10u "Space required: $4.$5 MB" 0
  !insertmacro PageText 80u 20u "The uninstaller goes into $INSTDIR, and ${PRODUCT} is listed among the installed programs, from where it can be removed." 0
  !insertmacro PageText 110u 10u "Click Install to start the installation." 0

  !insertmacro NextButtonText "$(^InstallBtn)"
  nsDialogs::Show
FunctionEnd

; Ends the installer with exit code 3 after saying why: a message box, or in silent mode a
; line in the installer's log in the temporary folder.
!macro Fail message
  DetailPrint "${message}"
  ${If} ${Silent}
    FileOpen $9 "$TEMP\${PRODUCT}-setup.log" a
    FileSeek $9 0 END
    FileWrite $9 "${PRODUCT} ${VERSION} setup failed: ${message}$\r$\n"
    FileClose $9
  ${Else}
    MessageBox MB_ICONSTOP|MB_OK "${message}"
  ${EndIf}
  SetErrorLevel 3
  Quit
!macroend

Function .onInit
  ; The amd64 installer does not start on 32-bit Windows at all (Windows says it is not
  ; compatible); this message is for anything that runs it all the same.
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP|MB_OK "${PRODUCT} is a 64-bit plug-in and needs 64-bit Windows." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  SetRegView 64
FunctionEnd

Section "${PRODUCT} VST3"
  ; A file standing where the bundle's folder must go would block every file below it.
  ${If} ${FileExists} "${BUNDLE_ROOT}"
  ${AndIfNot} ${FileExists} "${BUNDLE_ROOT}\*.*"
    !insertmacro Fail "Cannot install into ${BUNDLE_ROOT}: a file of that name is in the way. Remove it and run the installer again."
  ${EndIf}

  ClearErrors
  CreateDirectory "${BUNDLE_ROOT}"
  !insertmacro InstallBundleFiles
  ${If} ${Errors}
    !insertmacro RemoveBundleFiles
    !insertmacro Fail "Cannot write the plug-in into ${BUNDLE_ROOT}. Check that the folder may be written, then run the installer again."
  ${EndIf}

  ClearErrors
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  ${If} ${Errors}
    !insertmacro RemoveBundleFiles
    !insertmacro Fail "Cannot write the uninstaller into $INSTDIR."
  ${EndIf}

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${WEBSITE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "${BUNDLE_ROOT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${BUNDLE_SIZE_KB}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

; What the uninstaller removes and what of the user's it keeps, before it starts.
Function un.ConfirmPage
  !insertmacro MUI_HEADER_TEXT "Uninstall ${PRODUCT}" "What is removed from this computer and what stays."
  nsDialogs::Create 1018
  Pop $0
  !insertmacro BoldFont

  !insertmacro PageText 0 10u "Removed:" 1
  !insertmacro PageText 11u 10u "${U+2022}  the ${PRODUCT} ${VERSION} VST3 plug-in:" 0
  !insertmacro PageText 21u 10u "     ${BUNDLE_ROOT}" 0
  !insertmacro PageText 31u 10u "${U+2022}  this uninstaller and ${PRODUCT}'s entry among the installed programs" 0
  !insertmacro PageText 47u 10u "Kept, in $APPDATA\${COMPANY}:" 1
  !insertmacro PageText 58u 10u "${U+2022}  your presets (${PRODUCT}\Presets)" 0
  !insertmacro PageText 68u 10u "${U+2022}  the editor's size (${PRODUCT}\ui-scale.txt)" 0
  !insertmacro PageText 78u 10u "${U+2022}  the diagnostic logs and freeze reports (diag)" 0
  !insertmacro PageText 92u 10u "Delete them yourself if you no longer need them." 0
  !insertmacro PageText 114u 10u "Click Uninstall to remove ${PRODUCT}." 0

  !insertmacro NextButtonText "$(^UninstallBtn)"
  nsDialogs::Show
FunctionEnd

; Removes the installed files and nothing else: the user's presets, the editor's scale and the
; diagnostic logs in the application-data folder stay, as does anything the user put into
; the bundle's folders.
Section "Uninstall"
  !insertmacro RemoveBundleFiles
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  RMDir "$INSTDIR\.."
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

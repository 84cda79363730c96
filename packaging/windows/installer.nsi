; Installer of a VST3 plug-in for 64-bit Windows. Built by cmake/WindowsRelease.cmake, which
; defines PRODUCT, COMPANY, VERSION, VERSION_QUAD, COPYRIGHT, DESCRIPTION, WEBSITE, OUTFILE,
; BUNDLE_FILES (the generated macros that install and remove the bundle's files), LICENSE_FILE,
; RENDERER (the command-line renderer, installed as RENDERER_NAME), PATH_ENTRY (the helper that
; edits PATH) and the pictures it draws from the brand artwork: ICON, WELCOME_BITMAP and
; HEADER_BITMAP.
;
; The bundle goes into the 64-bit Common Files VST3 folder, where hosts look for plug-ins; the
; renderer and the uninstaller into Program Files\<company>\<product>. The install is for all
; users, and so is the PATH entry it may add (the system's PATH). Installing over an installed
; copy (the same version or an older one) replaces it in place, with the components chosen
; now: a renderer or PATH entry of the earlier install that is not chosen again is removed.
; Silent mode: /S, for both programs; the installer then installs the plug-in and the renderer,
; /ADDTOPATH adds the renderer to PATH, /NORENDERER leaves it out (and out of PATH). A silent
; reinstall keeps a PATH entry an earlier install made.
; Exit codes: 0 done, 1 cancelled by the user, 2 not 64-bit Windows, 3 the files or PATH could
; not be written (nothing is registered then; the reason is shown, or in silent mode written
; to %TEMP%\<product>-setup.log).
;
; Run as a user runs it, the installer is a wizard: welcome, the licence (nothing is written
; before it is accepted), the components (the plug-in, required; the renderer, on; adding it
; to PATH, off), where the files go and which installed version they replace, the progress,
; finish. The uninstaller says what it removes and what of the user's it keeps, then removes:
; the renderer's PATH entry only when this installer added it.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "LogicLib.nsh"
!include "x64.nsh"
!include "MUI2.nsh"
!include "nsDialogs.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"
!include "${BUNDLE_FILES}"

!define BUNDLE_ROOT "$COMMONFILES64\VST3\${PRODUCT}.vst3"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define UNINSTALLER "Uninstall ${PRODUCT}.exe"
; The uninstall entry's value that holds the folder this installer put on PATH.
!define PATH_ENTRY_VALUE "PathEntry"

; The finish page's paragraph on the renderer.
Var RendererFinishText
; The folder an earlier install put on PATH, from its uninstall entry; empty if none.
Var EarlierPathEntry
; The folder this install leaves on PATH and records for the uninstaller; empty if none.
Var PathEntryRecorded
; Whether the renderer was chosen before the last change on the components page.
Var RendererWasChosen
; The version an earlier install registered; empty if none.
Var EarlierVersion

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

!define MUI_COMPONENTSPAGE_SMALLDESC
!define MUI_COMPONENTSPAGE_TEXT_TOP "Choose what Setup installs. The plug-in is always installed; the command-line renderer runs the plug-in's processing over audio files, for batch work."
!insertmacro MUI_PAGE_COMPONENTS

Page custom DestinationPage

!insertmacro MUI_PAGE_INSTFILES

!define MUI_FINISHPAGE_TEXT "${PRODUCT} ${VERSION} is installed in:$\r$\n${BUNDLE_ROOT}$\r$\n$\r$\n\
Start your audio host, or let it scan for new plug-ins, and ${PRODUCT} is among its VST3 effects.$\r$\n$\r$\n\
$RendererFinishText\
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

; Says why the install failed: in the list of details, and in silent mode in a line of the
; installer's log in the temporary folder.
!macro LogFailure message
  DetailPrint "${message}"
  ${If} ${Silent}
    FileOpen $9 "$TEMP\${PRODUCT}-setup.log" a
    FileSeek $9 0 END
    FileWrite $9 "${PRODUCT} ${VERSION} setup failed: ${message}$\r$\n"
    FileClose $9
  ${EndIf}
!macroend

; Ends the installer with exit code 3 after saying why (also in a message box when not
; silent).
!macro Fail message
  !insertmacro LogFailure "${message}"
  ${IfNot} ${Silent}
    MessageBox MB_ICONSTOP|MB_OK "${message}"
  ${EndIf}
  SetErrorLevel 3
  Quit
!macroend

; Removes what the installer may have written so far, after a failure. The uninstaller and
; the product's folders go too unless an earlier install is registered, whose uninstall entry
; points at them.
!macro RemoveWrittenFiles
  !insertmacro RemoveBundleFiles
  Delete "$INSTDIR\${RENDERER_NAME}"
  ${If} $EarlierVersion == ""
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    RMDir "$INSTDIR\.."
  ${EndIf}
!macroend

; Puts the PATH helper into the plug-ins folder (from a function, so that the components'
; sizes do not count it).
!macro ExtractPathEntryFunction prefix
  Function ${prefix}ExtractPathEntry
    InitPluginsDir
    File "/oname=$PLUGINSDIR\path-entry.exe" "${PATH_ENTRY}"
  FunctionEnd
!macroend
!insertmacro ExtractPathEntryFunction ""
!insertmacro ExtractPathEntryFunction "un."

; Runs the PATH helper with ARGUMENTS; its messages go to the list of details, its exit code
; into $0.
!macro RunPathEntry arguments
  !ifdef __UNINSTALL__
    Call un.ExtractPathEntry
  !else
    Call ExtractPathEntry
  !endif
  nsExec::ExecToLog '"$PLUGINSDIR\path-entry.exe" ${arguments}'
  Pop $0
!macroend

Section "${PRODUCT} VST3 plug-in" SectionPlugin
  SectionIn RO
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
    !insertmacro RemoveWrittenFiles
    !insertmacro Fail "Cannot write the uninstaller into $INSTDIR."
  ${EndIf}
SectionEnd

Section "Command-line renderer" SectionRenderer
  ClearErrors
  SetOutPath "$INSTDIR"
  File "/oname=${RENDERER_NAME}" "${RENDERER}"
  ${If} ${Errors}
    !insertmacro RemoveWrittenFiles
    !insertmacro Fail "Cannot write the renderer into $INSTDIR. Check that the folder may be written, then run the installer again."
  ${EndIf}
SectionEnd

; Adds the renderer's folder to the system's PATH, unless it is there already; the uninstall
; entry records it only when this installer (now or earlier) put it there.
Section /o "Add the renderer to PATH" SectionPath
  !insertmacro RunPathEntry 'has machine "$INSTDIR"'
  ${If} $0 == 0
    ${If} $EarlierPathEntry == $INSTDIR
      StrCpy $PathEntryRecorded $INSTDIR
    ${EndIf}
    DetailPrint "$INSTDIR is in PATH already."
    Return
  ${EndIf}
  !insertmacro RunPathEntry 'add machine "$INSTDIR"'
  ${If} $0 != 0
    !insertmacro RemoveWrittenFiles
    !insertmacro Fail "Cannot add $INSTDIR to PATH (the reason is in the list above). Nothing was changed in PATH."
  ${EndIf}
  StrCpy $PathEntryRecorded $INSTDIR
  DetailPrint "Added $INSTDIR to PATH for all users."
SectionEnd

; What an earlier install put there and is not chosen now goes; then the registration.
Section "-Register"
  ${If} $EarlierPathEntry != ""
  ${AndIf} $PathEntryRecorded == ""
    !insertmacro RunPathEntry 'remove machine "$EarlierPathEntry"'
    ${If} $0 != 0
      DetailPrint "Could not take $EarlierPathEntry out of PATH."
      StrCpy $PathEntryRecorded $EarlierPathEntry
    ${EndIf}
  ${EndIf}
  ${If} ${SectionIsSelected} ${SectionRenderer}
    StrCpy $RendererFinishText "The command-line renderer is $INSTDIR\${RENDERER_NAME}"
    ${If} $PathEntryRecorded != ""
      StrCpy $RendererFinishText "$RendererFinishText; a new command prompt finds it by its name"
    ${EndIf}
    StrCpy $RendererFinishText "$RendererFinishText. ${RENDERER_NAME} --help shows how to use it.$\r$\n$\r$\n"
  ${Else}
    Delete "$INSTDIR\${RENDERER_NAME}"
  ${EndIf}

  Call ChosenSizeKB
  Pop $1
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${WEBSITE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "${BUNDLE_ROOT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${If} $PathEntryRecorded != ""
    WriteRegStr HKLM "${UNINSTALL_KEY}" "${PATH_ENTRY_VALUE}" $PathEntryRecorded
  ${Else}
    DeleteRegValue HKLM "${UNINSTALL_KEY}" "${PATH_ENTRY_VALUE}"
  ${EndIf}
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionPlugin} "The VST3 plug-in, for every VST3 host on this computer. Always installed."
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionRenderer} "${RENDERER_NAME}: the plug-in's processing over audio files, from the command line."
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionPath} "Lets a new command prompt find ${RENDERER_NAME} by its name, for all users."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; The space the chosen components take, in KiB, onto the stack.
Function ChosenSizeKB
  SectionGetSize ${SectionRenderer} $0
  ${IfNot} ${SectionIsSelected} ${SectionRenderer}
    StrCpy $0 0
  ${EndIf}
  IntOp $0 $0 + ${BUNDLE_SIZE_KB}
  Push $0
FunctionEnd

Function .onInit
  ; The amd64 installer does not start on 32-bit Windows at all (Windows says it is not
  ; compatible); this message is for anything that runs it all the same.
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP|MB_OK "${PRODUCT} is a 64-bit plug-in and needs 64-bit Windows." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  SetRegView 64
  ReadRegStr $EarlierVersion HKLM "${UNINSTALL_KEY}" "DisplayVersion"

  ; An earlier install's PATH entry is kept unless the user unticks it.
  ReadRegStr $EarlierPathEntry HKLM "${UNINSTALL_KEY}" "${PATH_ENTRY_VALUE}"
  ${If} $EarlierPathEntry != ""
    !insertmacro SelectSection ${SectionPath}
  ${EndIf}
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/ADDTOPATH" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SectionPath}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/NORENDERER" $R1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SectionRenderer}
    !insertmacro UnselectSection ${SectionPath}
  ${EndIf}
  StrCpy $RendererWasChosen 1
  ${IfNot} ${SectionIsSelected} ${SectionRenderer}
    StrCpy $RendererWasChosen 0
  ${EndIf}
FunctionEnd

; A file the installer cannot write (a folder of its name in the way, a renderer that is
; running) aborts the install once the user, or silent mode, declines to retry or skip it:
; what was written goes, and the exit code is 3, as for the failures checked above.
Function .onInstFailed
  !insertmacro RemoveWrittenFiles
  !insertmacro LogFailure "Cannot write the files into ${BUNDLE_ROOT} and $INSTDIR (the list of details names the one that failed); nothing was installed. Check that the folders may be written and that ${RENDERER_NAME} is not running, then run the installer again."
  SetErrorLevel 3
FunctionEnd

; PATH can hold the renderer only when it is installed: unticking the renderer unticks PATH,
; ticking PATH ticks the renderer.
Function .onSelChange
  ${If} ${SectionIsSelected} ${SectionPath}
  ${AndIfNot} ${SectionIsSelected} ${SectionRenderer}
    ${If} $RendererWasChosen == 1
      !insertmacro UnselectSection ${SectionPath}
    ${Else}
      !insertmacro SelectSection ${SectionRenderer}
    ${EndIf}
  ${EndIf}
  StrCpy $RendererWasChosen 0
  ${If} ${SectionIsSelected} ${SectionRenderer}
    StrCpy $RendererWasChosen 1
  ${EndIf}
FunctionEnd

; Where the files go, which is fixed, and which installed copy they replace.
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

  Call ChosenSizeKB
  Pop $4
  IntOp $4 $4 * 10
  IntOp $4 $4 / 1024
  IntOp $5 $4 % 10
  IntOp $4 $4 / 10
  !insertmacro PageText 62u 10u "Space required: $4.$5 MB" 0
  ${If} ${SectionIsSelected} ${SectionRenderer}
    StrCpy $6 "The command-line renderer, ${RENDERER_NAME}, and the uninstaller go into $INSTDIR"
    ${If} ${SectionIsSelected} ${SectionPath}
      StrCpy $6 "$6, which is added to PATH for all users."
    ${Else}
      StrCpy $6 "$6."
    ${EndIf}
  ${Else}
    StrCpy $6 "The uninstaller goes into $INSTDIR."
  ${EndIf}
  !insertmacro PageText 80u 30u "$6 ${PRODUCT} is listed among the installed programs, from where it can be removed." 0
  !insertmacro PageText 114u 10u "Click Install to start the installation." 0

  !insertmacro NextButtonText "$(^InstallBtn)"
  nsDialogs::Show
FunctionEnd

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
  StrCpy $3 ""
  ${If} ${FileExists} "$INSTDIR\${RENDERER_NAME}"
    StrCpy $3 "${U+2022}  the command-line renderer, ${RENDERER_NAME}"
    ReadRegStr $4 HKLM "${UNINSTALL_KEY}" "${PATH_ENTRY_VALUE}"
    ${If} $4 != ""
      StrCpy $3 "$3, and its folder's entry in PATH"
    ${EndIf}
  ${EndIf}
  !insertmacro PageText 31u 10u "$3" 0
  !insertmacro PageText 41u 10u "${U+2022}  this uninstaller and ${PRODUCT}'s entry among the installed programs" 0
  !insertmacro PageText 57u 10u "Kept, in $APPDATA\${COMPANY}:" 1
  !insertmacro PageText 68u 10u "${U+2022}  your presets (${PRODUCT}\Presets)" 0
  !insertmacro PageText 78u 10u "${U+2022}  the editor's size (${PRODUCT}\ui-scale.txt)" 0
  !insertmacro PageText 88u 10u "${U+2022}  the diagnostic logs and freeze reports (diag)" 0
  !insertmacro PageText 102u 10u "Delete them yourself if you no longer need them." 0
  !insertmacro PageText 122u 10u "Click Uninstall to remove ${PRODUCT}." 0

  !insertmacro NextButtonText "$(^UninstallBtn)"
  nsDialogs::Show
FunctionEnd

; Removes the installed files and the PATH entry the installer made, and nothing else: the
; user's presets, the editor's scale and the diagnostic logs in the application-data folder
; stay, as does anything the user put into the bundle's folders or PATH. A PATH entry that
; cannot be taken out is reported (exit code 3); everything else is removed all the same.
Section "Uninstall"
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "${PATH_ENTRY_VALUE}"
  ${If} $1 != ""
    !insertmacro RunPathEntry 'remove machine "$1"'
    ${If} $0 != 0
      MessageBox MB_ICONEXCLAMATION|MB_OK "Could not take $1 out of PATH. Remove it yourself in the system's environment variables." /SD IDOK
      SetErrorLevel 3
    ${EndIf}
  ${EndIf}
  Delete "$INSTDIR\${RENDERER_NAME}"
  !insertmacro RemoveBundleFiles
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  RMDir "$INSTDIR\.."
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

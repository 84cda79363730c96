; Installer of a VST3 plug-in for 64-bit Windows. Built by cmake/WindowsRelease.cmake, which
; defines PRODUCT, COMPANY, VERSION, VERSION_QUAD, COPYRIGHT, DESCRIPTION, WEBSITE, OUTFILE and
; BUNDLE_FILES (the generated macros that install and remove the bundle's files).
;
; The bundle goes into the 64-bit Common Files VST3 folder, where hosts look for plug-ins; the
; uninstaller into Program Files\<company>\<product>. Installing over an installed copy (the
; same version or an older one) replaces it in place. Silent mode: /S, for both programs.
; Exit codes: 0 done, 1 cancelled by the user, 2 not 64-bit Windows, 3 the bundle could not be
; written (nothing is registered then; the reason is shown, or in silent mode written to
; %TEMP%\<product>-setup.log).

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "LogicLib.nsh"
!include "x64.nsh"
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

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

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

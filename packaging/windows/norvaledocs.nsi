; The Windows installer of norvaledocs, made by build-installer.sh from the Windows installation
; folder. Defines given by it: VERSION (5.5.0), OUTFILE, FILES (the generated list of the files
; to install) and UNFILES (the same files and their folders, to remove).
; Installs per user or for all users (/CurrentUser, /AllUsers), silently with /S and /D=folder;
; the optional associations for PDF and XPS files are asked for with /PDF and /XPS.
Unicode true
SetCompressor /SOLID ${COMPRESSOR}

!define PRODUCT "Norvale Docs"
!define PUBLISHER "Norvale"
!define APPKEY "Software\Norvale\norvaledocs"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\norvaledocs"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_INSTDIR "norvaledocs"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${APPKEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${APPKEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallMode"
!include MultiUser.nsh
!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}.0"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) Norvale"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\app.exe"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Makes EXT open with the reader through the program id PROGID. A default that belonged to
; another program is kept under the reader's key and given back on uninstall.
!macro Associate EXT PROGID DESCRIPTION
    WriteRegStr SHCTX "Software\Classes\${PROGID}" "" "${DESCRIPTION}"
    WriteRegStr SHCTX "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\app.exe,0"
    WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\app.exe" "%1"'
    ReadRegStr $0 SHCTX "Software\Classes\${EXT}" ""
    ${If} $0 != ""
    ${AndIf} $0 != "${PROGID}"
        WriteRegStr SHCTX "${APPKEY}\Previous" "${EXT}" "$0"
    ${EndIf}
    WriteRegStr SHCTX "Software\Classes\${EXT}" "" "${PROGID}"
    WriteRegStr SHCTX "Software\Classes\${EXT}\OpenWithProgids" "${PROGID}" ""
!macroend

!macro Unassociate EXT PROGID
    ReadRegStr $0 SHCTX "Software\Classes\${EXT}" ""
    ${If} $0 == "${PROGID}"
        ReadRegStr $1 SHCTX "${APPKEY}\Previous" "${EXT}"
        ${If} $1 != ""
            WriteRegStr SHCTX "Software\Classes\${EXT}" "" "$1"
        ${Else}
            DeleteRegValue SHCTX "Software\Classes\${EXT}" ""
        ${EndIf}
    ${EndIf}
    DeleteRegValue SHCTX "Software\Classes\${EXT}\OpenWithProgids" "${PROGID}"
    DeleteRegKey /ifempty SHCTX "Software\Classes\${EXT}\OpenWithProgids"
    DeleteRegKey /ifempty SHCTX "Software\Classes\${EXT}"
    DeleteRegKey SHCTX "Software\Classes\${PROGID}"
!macroend

Section "!${PRODUCT}" SecReader
    SectionIn RO
    !include "${FILES}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\app.exe" "" "$INSTDIR\app.exe" 0
    !insertmacro Associate ".ofd" "norvaledocs.ofd" "OFD document"

    WriteRegStr SHCTX "${APPKEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${APPKEY}" "InstallMode" "$MultiUser.InstallMode"
    WriteRegStr SHCTX "${UNINSTKEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr SHCTX "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTKEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr SHCTX "${UNINSTKEY}" "DisplayIcon" "$INSTDIR\app.exe,0"
    WriteRegStr SHCTX "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
    WriteRegStr SHCTX "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
    WriteRegDWORD SHCTX "${UNINSTKEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTKEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD SHCTX "${UNINSTKEY}" "EstimatedSize" "$0"
SectionEnd

Section /o "Open PDF files with ${PRODUCT}" SecPdf
    !insertmacro Associate ".pdf" "norvaledocs.pdf" "PDF document"
SectionEnd

Section /o "Open XPS files with ${PRODUCT}" SecXps
    !insertmacro Associate ".xps" "norvaledocs.xps" "XPS document"
    !insertmacro Associate ".oxps" "norvaledocs.xps" "XPS document"
SectionEnd

Section "-Notify"
    ; Explorer shows the new associations without a restart.
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Function .onInit
    ; /D= sets the folder before this runs; the install mode would put its default over it.
    StrCpy $R9 $INSTDIR
    !insertmacro MULTIUSER_INIT
    ${If} $R9 != ""
        StrCpy $INSTDIR $R9
    ${EndIf}
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/PDF" $R1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SecPdf}
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/XPS" $R1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SecXps}
    ${EndIf}
FunctionEnd

Section "Uninstall"
    !insertmacro Unassociate ".ofd" "norvaledocs.ofd"
    !insertmacro Unassociate ".pdf" "norvaledocs.pdf"
    !insertmacro Unassociate ".xps" "norvaledocs.xps"
    !insertmacro Unassociate ".oxps" "norvaledocs.xps"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    ; Only what was installed is removed: a folder that held other files keeps them.
    !include "${UNFILES}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey SHCTX "${UNINSTKEY}"
    DeleteRegKey SHCTX "${APPKEY}"
    DeleteRegKey /ifempty SHCTX "Software\Norvale"
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Function un.onInit
    !insertmacro MULTIUSER_UNINIT
FunctionEnd

; The per-user installer of the Windows programs: no administrator, nothing outside the user's
; own folders and HKEY_CURRENT_USER. It puts lumetra.exe, lumetra-cli.exe, README.txt and
; LICENSE in one folder (by default %LOCALAPPDATA%\Programs\Lumetra), a Start menu folder with
; the window and a command prompt for lumetra-cli, and the entry that "Apps" and "Programs and
; Features" list to uninstall it. /S installs silently, /D=FOLDER (last, unquoted) elsewhere;
; the uninstaller takes /S too and leaves the user's settings (Software\Orlenda\Lumetra).
;
;   makensis -DVERSION=0.1.0 -DWINDOW=lumetra.exe -DCLI=lumetra-cli.exe -DREADME=README.txt
;            -DLICENSE=LICENSE -DOUTFILE=lumetra-0.1.0-windows-x64-setup.exe installer.nsi

; A 64-bit installer for 64-bit programs (and for a 64-bit Wine without its 32-bit half).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumetra"

Name "Lumetra ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Lumetra"
ShowInstDetails show
ShowUninstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    File "/oname=lumetra.exe" "${WINDOW}"
    File "/oname=lumetra-cli.exe" "${CLI}"
    File "/oname=README.txt" "${README}"
    File "/oname=LICENSE" "${LICENSE}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; A shortcut starts in $OUTDIR: the prompt finds lumetra-cli.exe where it stands.
    CreateDirectory "$SMPROGRAMS\Lumetra"
    CreateShortcut "$SMPROGRAMS\Lumetra\Lumetra.lnk" "$INSTDIR\lumetra.exe"
    CreateShortcut "$SMPROGRAMS\Lumetra\Lumetra command line.lnk" "$SYSDIR\cmd.exe" \
        "/k lumetra-cli.exe --help"
    CreateShortcut "$SMPROGRAMS\Lumetra\Read me.lnk" "$INSTDIR\README.txt"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Lumetra"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The Lumetra developers"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\lumetra.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; What the installer put there, and the folder if that leaves it empty: a file the user put
; beside the programs stays, and so does the folder that holds it.
Section "Uninstall"
    SetShellVarContext current
    Delete "$INSTDIR\lumetra.exe"
    Delete "$INSTDIR\lumetra-cli.exe"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\LICENSE"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\Lumetra\Lumetra.lnk"
    Delete "$SMPROGRAMS\Lumetra\Lumetra command line.lnk"
    Delete "$SMPROGRAMS\Lumetra\Read me.lnk"
    RMDir "$SMPROGRAMS\Lumetra"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

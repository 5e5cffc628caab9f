; Quillet's installer, compiled by scripts/release with Inno Setup 6:
;   ISCC /DAppVersion=1.6.0 /DStagingDir=<folder> /DAppPublisher=<name> /O<out> /F<name> quillet.iss
; The staging folder holds quillet.exe with its Qt runtime and quillet_updater.exe.
;
; Per-user and without elevation: the updater runs this installer silently, and a consent prompt
; would leave it waiting with nobody to answer.

#ifndef AppVersion
  #error Pass the release's version: /DAppVersion=X.Y.Z
#endif
#ifndef StagingDir
  #error Pass the staging folder: /DStagingDir=<folder>
#endif
#ifndef AppPublisher
  #error Pass the publisher, the build's QUILLET_TRUSTED_PUBLISHER: /DAppPublisher=<name>
#endif

[Setup]
; Fixed for good: Setup finds an earlier installation (and its folder) by this id.
AppId={{FC42C8B2-A632-4B0E-80EC-26C72D45A88B}
AppName=Quillet
AppVersion={#AppVersion}
AppVerName=Quillet {#AppVersion}
AppPublisher={#AppPublisher}
VersionInfoVersion={#AppVersion}
VersionInfoProductName=Quillet
VersionInfoProductVersion={#AppVersion}
VersionInfoCompany={#AppPublisher}
PrivilegesRequired=lowest
; Where a per-user {autopf} points on Windows; written out because Wine cannot expand {autopf}
; for a per-user install.
DefaultDirName={localappdata}\Programs\Quillet
DefaultGroupName=Quillet
DisableProgramGroupPage=yes
UninstallDisplayName=Quillet
UninstallDisplayIcon={app}\quillet.exe
; A running viewer holds quillet.exe; the updater's switches let Setup close it.
CloseApplications=yes
RestartApplications=no
ArchitecturesAllowed=x64compatible
ArchitecturesInstallIn64BitMode=x64compatible
WizardStyle=modern
Compression=lzma2
SolidCompression=yes
OutputBaseFilename=quillet_setup_{#AppVersion}

[Languages]
Name: "brazilianportuguese"; MessagesFile: "compiler:Languages\BrazilianPortuguese.isl"
Name: "english"; MessagesFile: "compiler:Default.isl"

[Files]
Source: "{#StagingDir}\*"; DestDir: "{app}"; Flags: ignoreversion recursesubdirs createallsubdirs

[Icons]
Name: "{group}\Quillet"; Filename: "{app}\quillet.exe"; WorkingDir: "{app}"
Name: "{group}\{cm:UninstallProgram,Quillet}"; Filename: "{uninstallexe}"

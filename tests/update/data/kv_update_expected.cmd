@echo off
setlocal EnableDelayedExpansion
title Korvane update
chcp 65001 >nul
set "EXE=C:\Games\100%% Korvane\Korvane.exe"
set "NEW=C:\Games\100%% Korvane\Korvane.exe.new"
set "OLD=C:\Games\100%% Korvane\Korvane.exe.old"
set "EXEDIR=C:\Games\100%% Korvane"
set "EXENAME=Korvane.exe"
set PID=4242
set TRIES=0
set LTRIES=0
set "PIDFILE=!TEMP!\_kv_upd_!PID!.txt"
echo.
echo [Korvane] Aggiornamento in corso...
echo Chiusura di !EXENAME! (PID %PID%)...
taskkill /F /PID %PID% >nul 2>&1
taskkill /F /IM "!EXENAME!" >nul 2>&1
ping 127.0.0.1 -n 3 >nul
echo Sostituisco !EXENAME!...
:swaptry
del /F /Q "!OLD!" >nul 2>&1
if exist "!EXE!" move /Y "!EXE!" "!OLD!" >nul 2>&1
move /Y "!NEW!" "!EXE!" >nul 2>&1
if exist "!EXE!" if not exist "!NEW!" goto swapped
set /a TRIES+=1
if !TRIES! GEQ 20 goto swapfail
echo   file in uso, riprovo !TRIES!/20...
taskkill /F /IM "!EXENAME!" >nul 2>&1
ping 127.0.0.1 -n 2 >nul
goto swaptry
:swapfail
echo ERRORE: file ancora in uso dopo 20 tentativi.
echo In Gestione attivita chiudi TUTTI i Korvane.exe (anche in tray),
echo poi copia a mano:
echo   !NEW!
echo   -^> !EXE!
ping 127.0.0.1 -n 12 >nul
goto cleanup
:swapped
echo File sostituito.
del /F /Q "!OLD!" >nul 2>&1
echo Riavvio...
set "QT_PLUGIN_PATH="
set "QT_QPA_PLATFORM_PLUGIN_PATH="
set "QML_IMPORT_PATH="
set "QML2_IMPORT_PATH="
set "LD_LIBRARY_PATH="
set "DYLD_LIBRARY_PATH="
set "DYLD_FRAMEWORK_PATH="
set "DYLD_FALLBACK_LIBRARY_PATH="
:launch
start "" /D "!EXEDIR!" "!EXE!"
ping 127.0.0.1 -n 3 >nul
tasklist /FI "IMAGENAME eq !EXENAME!" /FO CSV /NH > "!PIDFILE!" 2>nul
findstr /I /L /C:"!EXENAME!" "!PIDFILE!" >nul 2>&1
if not errorlevel 1 goto launched
set /a LTRIES+=1
if !LTRIES! GEQ 5 goto launchfail
echo   riavvio tentativo !LTRIES!...
goto launch
:launched
echo Aggiornamento completato.
goto cleanup
:launchfail
echo ERRORE: file aggiornato ma il riavvio automatico non e' partito.
echo Apri Korvane da:
echo   !EXE!
ping 127.0.0.1 -n 8 >nul
goto cleanup
:cleanup
del /F /Q "!PIDFILE!" >nul 2>&1
start "" /MIN cmd.exe /c "ping 127.0.0.1 -n 2 >nul & del /F /Q "%~nx0""
exit /b 0

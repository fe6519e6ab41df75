@echo off
setlocal EnableDelayedExpansion
chcp 65001 >nul
title Korvane update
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
echo [Korvane] Updating…
echo Closing !EXENAME! ^(PID %PID%^)…
taskkill /F /PID %PID% >nul 2>&1
taskkill /F /IM "!EXENAME!" >nul 2>&1
ping 127.0.0.1 -n 3 >nul
echo Replacing !EXENAME!…
:swaptry
del /F /Q "!OLD!" >nul 2>&1
if exist "!EXE!" move /Y "!EXE!" "!OLD!" >nul 2>&1
move /Y "!NEW!" "!EXE!" >nul 2>&1
if exist "!EXE!" if not exist "!NEW!" goto swapped
set /a TRIES+=1
if !TRIES! GEQ 20 goto swapfail
echo   file in use, retrying !TRIES!/20…
taskkill /F /IM "!EXENAME!" >nul 2>&1
ping 127.0.0.1 -n 2 >nul
goto swaptry
:swapfail
echo ERROR: the file is still in use after 20 attempts.
echo In Task Manager close ALL Korvane.exe ^(also in the tray^),
echo then copy by hand:
echo   !NEW!
echo   -^> !EXE!
ping 127.0.0.1 -n 12 >nul
goto cleanup
:swapped
echo File replaced.
del /F /Q "!OLD!" >nul 2>&1
echo Restarting…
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
echo   restart attempt !LTRIES!…
goto launch
:launched
echo Update complete.
goto cleanup
:launchfail
echo ERROR: file updated, but the automatic restart did not start.
echo Open Korvane from:
echo   !EXE!
ping 127.0.0.1 -n 8 >nul
goto cleanup
:cleanup
del /F /Q "!PIDFILE!" >nul 2>&1
start "" /MIN cmd.exe /c "ping 127.0.0.1 -n 2 >nul & del /F /Q "%~nx0""
exit /b 0

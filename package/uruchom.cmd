@echo off
rem Runs the program beside this file in code page 1250, the one its Polish
rem letters are written in, then gives the console back the code page it had.
rem Delayed expansion, which a caller may have left on, would take every ! out
rem of this folder's path. chcp is called by its full path: a chcp.bat or
rem chcp.cmd in the working folder would run in its place and never return.
setlocal EnableExtensions DisableDelayedExpansion
if not exist "%~dp0algorytm liczby pierwsze.exe" goto alone
rem The code page is what chcp writes after its colon, less the spaces that
rem Wine's for /f keeps, and only if nothing but digits is left.
set "found="
for /f "tokens=2 delims=:." %%p in ('"%SystemRoot%\System32\chcp.com"') do set "found=%%p"
if defined found set "found=%found: =%"
if defined found for /f "delims=0123456789" %%c in ("%found%") do set "found="
"%SystemRoot%\System32\chcp.com" 1250 >nul 2>&1
"%~dp0algorytm liczby pierwsze.exe"
set status=%errorlevel%
if defined found "%SystemRoot%\System32\chcp.com" %found% >nul 2>&1
exit /b %status%

rem Double-clicked inside Explorer's view of the ZIP, this file is copied
rem alone into a temporary folder. The message is in ASCII, so that it reads
rem the same in every code page.
:alone
echo Nie znaleziono programu "algorytm liczby pierwsze.exe" obok uruchom.cmd.
echo Najpierw rozpakuj archiwum ZIP (w Eksploratorze: "Wyodrebnij wszystkie"),
echo a potem uruchom uruchom.cmd z rozpakowanego folderu.
echo.
echo "algorytm liczby pierwsze.exe" is not beside uruchom.cmd. Unpack the ZIP
echo first (in Explorer: "Extract All"), then start uruchom.cmd from the
echo unpacked folder.
echo.
pause
exit /b 1

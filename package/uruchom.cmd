@echo off
rem Runs the program beside this file in code page 1250, the one its Polish
rem letters are written in, then gives the console back the code page it had.
setlocal
set found=
for /f "tokens=2 delims=:." %%p in ('chcp') do set found=%%p
chcp 1250 >nul 2>&1
"%~dp0algorytm liczby pierwsze.exe"
set status=%errorlevel%
if defined found chcp %found% >nul 2>&1
exit /b %status%

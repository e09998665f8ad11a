// filled by the desktop test

# The language every compile of the project is made in, its checks at configure
# included; scripts/fast-float-probe/ makes its check in it too.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

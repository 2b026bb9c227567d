# Stands in for the SDK's build.mak in the tests of qyt-tester/Makefile: from
# the variables a program's Makefile sets, the commands that the SDK runs for
# a user program, for `make -n` to print. The program is linked with the C
# driver, as make's own LINK.c does, the SDK's libraries after the program's
# own; with BUILD_PRX = 1 the module's export object is linked in and the
# EBOOT holds the PRX, else the stripped ELF; an icon not given is NULL.
# PARAM.SFO's MEMSIZE is 1 unless PSP_LARGE_MEMORY asks for 0 or 2.
CC = psp-gcc
CXX = psp-g++
PSP_FW_VERSION ?= 600
PSP_EBOOT_ICON ?= NULL
sdk_flags = -I. -I$(PSPSDK)/../include -I$(PSPSDK)/include -D_PSP_FW_VERSION=$(PSP_FW_VERSION)
CFLAGS := $(sdk_flags) $(CFLAGS)
CXXFLAGS := $(sdk_flags) $(CXXFLAGS)
LIBS := $(LIBS) -lpspdebug -lpspdisplay -lpspge -lpspctrl -lpspnet -lpspnet_apctl

ifeq ($(BUILD_PRX),1)
LDFLAGS := -specs=$(PSPSDK)/lib/prxspecs -Wl,-q,-T$(PSPSDK)/lib/linkfile.prx $(LDFLAGS)
export_object = $(PSPSDK)/lib/prxexports.o
module = $(TARGET).prx
else
module = $(TARGET)_strip.elf
endif

ifeq ($(PSP_LARGE_MEMORY),0)
EXPAND_MEMORY = 0
else ifeq ($(PSP_LARGE_MEMORY),2)
EXPAND_MEMORY = 2
else
EXPAND_MEMORY = 1
endif

all: $(EXTRA_TARGETS)

$(TARGET).elf: $(OBJS)
	$(LINK.c) $^ $(export_object) $(LIBS) -o $@
	psp-fixup-imports $@

$(TARGET).prx: $(TARGET).elf
	psp-prxgen $< $@

$(TARGET)_strip.elf: $(TARGET).elf
	psp-strip $< -o $@

PARAM.SFO:
	mksfoex -d MEMSIZE=$(EXPAND_MEMORY) '$(PSP_EBOOT_TITLE)' $@

EBOOT.PBP: $(module) PARAM.SFO
	pack-pbp $@ PARAM.SFO $(PSP_EBOOT_ICON) NULL NULL NULL NULL $(module) NULL
